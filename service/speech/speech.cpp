/*
 * Turns text into MP3 inside the process: espeak-ng speaks it and LAME encodes the samples.
 * Speech::start must succeed first; it sets up the library and builds the list of voice ids that
 * synthesize_mp3 accepts. espeak-ng keeps its state per process, so synthesis runs one at a time
 * under a lock, while encoding happens outside it. The spacing check, admit, has its own lock and
 * is not called by synthesize_mp3, so the caller must ask it first.
 */
#include "speech/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <cstring>
#include <vector>

namespace mirvak::service {

namespace {

// Each language voice is offered as it is and in two variants of the other voice character, so
// every language has a male and a female choice without listing all hundred variants.
constexpr const char* offered_variants[] = { "m3", "f3" };

// The buffer of the synthesis now running, set and cleared under m_synthesis. While it is null,
// samples are dropped.
std::vector<short>* collecting = nullptr;

// espeak-ng calls this with successive chunks, and with null samples at the end. The chunk is
// copied because the buffer belongs to the library, and returning 0 tells it to go on.
int collect_samples(short* samples, int count, espeak_EVENT*)
{
    if (samples && count > 0 && collecting)
        collecting->insert(collecting->end(), samples, samples + count);
    return 0;
}

std::string gender_text(unsigned char gender)
{
    switch (gender) {
    case 1:
        return "male";
    case 2:
        return "female";
    default:
        return "neutral";
    }
}

}

Result<std::unique_ptr<Speech>> Speech::start()
{
    espeak_ng_InitializePath(nullptr);
    if (espeak_ng_Initialize(nullptr) != ENS_OK)
        return fail("espeak-ng could not load its data (is espeak-ng-data installed?)");
    // In synchronous mode nothing is played, and samples go to the callback during the synthesis
    // call.
    if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK)
        return fail("espeak-ng could not prepare its output");
    espeak_SetSynthCallback(collect_samples);

    std::unique_ptr<Speech> speech(new Speech());
    speech->m_sample_rate = espeak_ng_GetSampleRate();

    struct Variant {
        std::string file;
        std::string name;
        unsigned char gender;
    };
    std::vector<Variant> variants;
    espeak_VOICE variant_query {};
    variant_query.languages = "variant";
    for (const auto** voice = espeak_ListVoices(&variant_query); voice && *voice; ++voice) {
        const std::string_view identifier = (*voice)->identifier ? (*voice)->identifier : "";
        // "!v/m3" becomes "m3". Without a slash, npos + 1 wraps to 0 and the whole identifier is
        // kept.
        const auto file = identifier.substr(identifier.find('/') + 1);
        for (const auto* wanted : offered_variants) {
            if (file == wanted)
                variants.push_back({ std::string(file), (*voice)->name ? (*voice)->name : std::string(file), (*voice)->gender });
        }
    }

    for (const auto** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        if (!(*voice)->identifier || !(*voice)->languages || !(*voice)->languages[0])
            continue;
        const std::string identifier = (*voice)->identifier;
        const std::string language = (*voice)->languages + 1;    // the first byte is a priority
        // The id is copied into the set before it is moved into the JSON entry; the other order
        // would store an empty id.
        auto add = [&](std::string id, std::string variant, unsigned char gender) {
            speech->m_voice_ids.insert(id);
            speech->m_voices.push_back({ { "id", std::move(id) }, { "language", language }, { "variant", std::move(variant) },
                { "gender", gender_text(gender) } });
        };
        add(identifier, "default", (*voice)->gender);
        // With both variants installed, "gmw/en" also gives "gmw/en+m3" and "gmw/en+f3",
        // espeak-ng's own notation for a voice with a variant.
        for (const auto& variant : variants)
            add(identifier + "+" + variant.file, variant.name, variant.gender);
        // British English is espeak-ng's own reference voice.
        if (identifier == "gmw/en")
            speech->m_default_voice = identifier;
    }
    // Must precede the fallback below, which takes the first voice.
    if (speech->m_voices.empty())
        return fail("espeak-ng offers no voices");
    if (speech->m_default_voice.empty())
        speech->m_default_voice = speech->m_voices.front()["id"].get<std::string>();
    return speech;
}

// With a spacing of 1000 ms, a start at 0 refuses one at 600 and admits one at 1000. A refusal
// leaves the stored time alone, so repeated attempts do not lengthen the wait.
bool Speech::admit(const std::string& key, std::chrono::milliseconds spacing)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_admission);
    // Keeps the map from growing forever. Entries older than the spacing could no longer refuse
    // anyone.
    if (m_last_start.size() > 100000)
        std::erase_if(m_last_start, [&](const auto& entry) { return now - entry.second > spacing; });
    auto [found, inserted] = m_last_start.try_emplace(key, now);
    if (inserted)
        return true;
    if (now - found->second < spacing)
        return false;
    found->second = now;
    return true;
}

Result<std::string> Speech::synthesize_mp3(const std::string& text, const std::string& voice_id)
{
    if (!has_voice(voice_id))
        return fail("unknown voice");
    std::vector<short> pcm;
    {
        std::lock_guard lock(m_synthesis);
        if (espeak_ng_SetVoiceByName(voice_id.c_str()) != ENS_OK)
            return fail("espeak-ng cannot load voice " + voice_id);
        collecting = &pcm;
        // The size includes the terminating zero, and an end position of 0 means no early stop.
        const auto status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        espeak_Synchronize();
        // Cleared before the status is checked, so that no return leaves the pointer aimed at a
        // dead local buffer.
        collecting = nullptr;
        if (status != EE_OK)
            return fail("espeak-ng could not synthesise the text");
    }
    if (pcm.empty())
        pcm.assign(m_sample_rate / 10, 0);    // text of punctuation only: a tenth of a second of quiet

    std::unique_ptr<lame_global_flags, decltype(&lame_close)> encoder(lame_init(), lame_close);
    if (!encoder)
        return fail("LAME could not start");
    lame_set_in_samplerate(encoder.get(), m_sample_rate);
    lame_set_num_channels(encoder.get(), 1);
    lame_set_mode(encoder.get(), MONO);
    lame_set_brate(encoder.get(), 48);
    lame_set_quality(encoder.get(), 5);
    if (lame_init_params(encoder.get()) < 0)
        return fail("LAME refused its settings");

    // LAME's documented worst case, 1.25 bytes per sample plus 7200: 22050 samples reserve 27562 +
    // 7200 = 34762 bytes.
    std::string mp3(pcm.size() * 5 / 4 + 7200, '\0');
    auto* out = reinterpret_cast<unsigned char*>(mp3.data());
    const int written = lame_encode_buffer(encoder.get(), pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out, static_cast<int>(mp3.size()));
    if (written < 0)
        return fail("LAME could not encode the speech");
    // LAME holds back samples until a frame is full; the flush writes the rest behind the bytes
    // already there.
    const int flushed = lame_encode_flush(encoder.get(), out + written, static_cast<int>(mp3.size()) - written);
    if (flushed < 0)
        return fail("LAME could not finish the speech");
    mp3.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(flushed));
    return mp3;
}

}
