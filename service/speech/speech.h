#pragma once
// Speech for the dashboard's chat reader: espeak-ng turns text into PCM, LAME turns that into
// MP3. espeak-ng keeps global state, so syntheses run one at a time behind a lock; each is short
// (the text is capped) and the request threads around it stay free.

#include "result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace mirvak::service {

class Speech {
public:
    static Result<std::unique_ptr<Speech>> start();

    // Every offered voice: `id` ("{voice file}" or "{voice file}+{variant}"), `language`,
    // `variant` and `gender`, grouped by language.
    const nlohmann::json& voices() const { return m_voices; }
    bool has_voice(const std::string& id) const { return m_voice_ids.contains(id); }
    const std::string& default_voice() const { return m_default_voice; }

    // Only ids from voices() are accepted, so a caller can never make espeak-ng open a file of
    // its choosing.
    Result<std::string> synthesize_mp3(const std::string& text, const std::string& voice_id);

    // True when `key` may synthesise now; false when its last synthesis was sooner than `spacing`.
    bool admit(const std::string& key, std::chrono::milliseconds spacing);

private:
    Speech() = default;

    nlohmann::json m_voices = nlohmann::json::array();
    std::set<std::string> m_voice_ids;
    std::string m_default_voice;
    int m_sample_rate { 22050 };
    std::mutex m_synthesis;
    std::mutex m_admission;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_last_start;
};

}
