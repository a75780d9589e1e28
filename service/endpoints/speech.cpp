// `/localTtsVoiceSettings.php` and `/localTtsSynthesize.php`. The chosen voice is kept per user
// and channel: a moderator reading a channel aloud picks a voice for themselves without changing
// the broadcaster's.

#include "speech/speech.h"
#include "endpoints/endpoints.h"
#include "http/request_body.h"

namespace mirvak::service {

namespace {

// The fallback is not written back: the stored choice stays in its row and takes effect again once
// the engine offers that voice. A user who never chose one gets the default in the same way.
Result<std::string> chosen_voice(const EndpointCall& call, const std::string& channel_id)
{
    MIRVAK_TRY_ASSIGN(const auto rows,
        call.db.run("SELECT voice_id FROM tts_voices WHERE user_id = $1 AND channel_id = $2", { call.caller.user_id, channel_id }));
    // A voice espeak-ng no longer offers (after an upgrade) falls back to the default.
    if (!rows.rows.empty() && call.context.speech->has_voice(rows.rows.front().text(0)))
        return rows.rows.front().text(0);
    return call.context.speech->default_voice();
}

}

Reply handle_tts_voice_settings(const EndpointCall& call)
{
    const auto channel_id = text_member(call.body, "broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!channel_id)
        return channel_id.error();
    const auto action = text_member(call.body, "action", { .max_chars = 16 });
    if (!action)
        return action.error();
    // Answers the voice that would really be used, which may be the default although nothing is
    // stored for this channel.
    if (*action == "get") {
        auto voice = chosen_voice(call, *channel_id);
        if (!voice)
            return storage_failure(voice.error());
        return Reply::ok({ { "voices", call.context.speech->voices() }, { "voiceId", *voice } });
    }
    if (*action == "save") {
        const auto voice = text_member(call.body, "voice_id", { .max_chars = 64 });
        if (!voice)
            return voice.error();
        // Checked before storing, so a save cannot record a voice the engine does not offer at
        // that moment.
        if (!call.context.speech->has_voice(*voice))
            return Reply::refuse(400, "unknown_voice", "That voice is not offered.");
        // One row per user and channel: saving again replaces the voice and leaves the user's
        // choices for other channels alone.
        auto stored = call.db.run("INSERT INTO tts_voices (user_id, channel_id, voice_id) VALUES ($1, $2, $3) "
                                  "ON CONFLICT (user_id, channel_id) DO UPDATE SET voice_id = $3",
            { call.caller.user_id, *channel_id, *voice });
        if (!stored)
            return storage_failure(stored.error());
        return Reply::ok({ { "voiceId", *voice } });
    }
    return Reply::refuse(400, "invalid_action", "Unknown action.");
}

// The steps run from cheap to costly: the text is checked first, then the pacing, then the voice
// is read, and only then is speech made. A text refused for its length or for being blank never
// reaches the pacing check.
Reply handle_tts_synthesize(const EndpointCall& call)
{
    const auto channel_id = text_member(call.body, "broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!channel_id)
        return channel_id.error();
    const auto limit = call.context.settings.max_speech_chars;
    const auto text = text_member(call.body, "text", { .max_chars = limit });
    if (!text) {
        // Replaces the general refusal with one that names the configured limit. The empty default
        // lets a refusal without a "reason" member pass on unchanged.
        if (text.error().body.value("reason", "") == "text_too_long")
            return Reply::refuse(400, "text_too_long", "Text is longer than " + std::to_string(limit) + " characters.");
        return text.error();
    }
    if (text->find_first_not_of(" \t\r\n") == std::string::npos)
        return Reply::refuse(400, "missing_text", "There is no text to speak.");
    // Paced by user id alone, so one user's requests for several channels share the same spacing.
    if (!call.context.speech->admit(call.caller.user_id, call.context.settings.synthesis_spacing))
        return Reply::refuse(429, "cooldown_active", "Speech is paced; send the text again shortly.");
    auto voice = chosen_voice(call, *channel_id);
    if (!voice)
        return storage_failure(voice.error());
    auto mp3 = call.context.speech->synthesize_mp3(*text, *voice);
    // The engine's own message goes to the client here, unlike database errors, whose details stay
    // in the operator's log.
    if (!mp3)
        return Reply::refuse(500, "synthesis_failed", mp3.error().message);
    return Reply::audio(std::move(*mp3));
}

}
