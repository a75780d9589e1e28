#pragma once
// The configuration record the host is built from: product identity, the one window present at
// start, the updater settings and the build values that point the pages at Twitch and at the
// product service. Nothing here is read from disk. Which window may call which command is not
// here: each plug-in grants its own commands (see plugins/).

#include <cstdint>
#include <optional>
#include <string>

namespace mirvak {

struct WindowOptions {
    std::string label;
    std::string url;    // page path ("index.html") or an absolute http(s) address
    std::string title;
    int width { 800 };
    int height { 600 };
    std::optional<int> min_width;
    std::optional<int> min_height;
    // Where the window's top-left corner goes on the screen, in logical pixels; given together
    // or not at all. Without them (or with `center`) the system places the window.
    std::optional<int> x;
    std::optional<int> y;
    bool resizable { true };
    bool center { false };
    bool visible { true };
    bool focus { true };
};

// Addresses and keys fixed at build time (CMake options); pages read them through the bridge.
struct BuildValues {
    std::string twitch_identity_url;    // identity service base, e.g. https://id.twitch.tv
    std::string twitch_helix_url;       // Helix base, e.g. https://api.twitch.tv/helix
    std::string twitch_eventsub_url;    // EventSub WebSocket address
    std::string twitch_emote_url;       // emote image service base
    std::string twitch_console_url;     // developer console base
    std::string service_base_url;       // product web service base (path /mvc)
    std::string update_public_key;      // minisign public key, Base64 of the two-line key file
};

struct UpdaterConfig {
    std::string endpoint;    // with {{target}}, {{arch}} and {{current_version}} placeholders
    std::string public_key;
    std::string install_mode;
    // The largest package the updater downloads; a bigger one (announced or sent) is refused.
    std::uint64_t max_package_bytes { 512ULL << 20 };
    // Packages come over https only; test builds also take plain http from the loopback, where
    // their servers run.
    bool allow_loopback_http { false };
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowOptions main_window;
    UpdaterConfig updater;
    BuildValues build;
    bool automation_allowed { false };    // only test builds let WebDriver drive the windows
};

// The record of this build.
AppConfig make_app_config();

}
