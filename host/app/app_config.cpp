/*
 * Fills the host's configuration record from literals and compiled-in build values, afresh on each
 * call. One helper describes the window, another copies the build values, and make_app_config
 * joins them with the updater settings. The service address and the update key appear in both the
 * updater settings and the build values, taken from the same constants so that they agree.
 */
#include "app/app_config.h"
#include "app/app_version.h"

#include "build_values.h"

namespace mirvak {

namespace {

WindowOptions main_window_options()
{
    WindowOptions window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Mirvak Desktop Dashboard";
    window.width = 1080;
    window.height = 860;
    window.min_height = 720;    // no minimum width: the dashboard reflows into fewer columns
    window.resizable = true;
    window.center = false;    // the window manager places it
    window.visible = true;
    window.focus = true;
    return window;
}

BuildValues this_build_values()
{
    // The constants are copied into strings, so the record owns its text.
    return BuildValues {
        .twitch_identity_url = std::string(build_values::twitch_identity_url),
        .twitch_helix_url = std::string(build_values::twitch_helix_url),
        .twitch_eventsub_url = std::string(build_values::twitch_eventsub_url),
        .twitch_emote_url = std::string(build_values::twitch_emote_url),
        .twitch_console_url = std::string(build_values::twitch_console_url),
        .service_base_url = std::string(build_values::service_base_url),
        .update_public_key = std::string(build_values::update_public_key),
    };
}

}

AppConfig make_app_config()
{
    AppConfig config;
    config.product_name = "Mirvak Desktop";
    config.version = std::string(app_version());
    config.identifier = "com.mirvak.local";
    config.main_window = main_window_options();
    // The path brings its own leading slash, so the base address must not end in one. The
    // double-brace placeholders stay in the endpoint unfilled here.
    config.updater = UpdaterConfig {
        .endpoint = std::string(build_values::service_base_url)
            + "/checkDesktopUpdate.php?target={{target}}&arch={{arch}}&current_version={{current_version}}",
        .public_key = std::string(build_values::update_public_key),
        .install_mode = "passive",
        .max_package_bytes = build_values::update_max_package_bytes,
        .allow_loopback_http = build_values::automation_allowed,
    };
    config.build = this_build_values();
    // The same switch permits plain loopback http in the updater settings above; a build gets both
    // or neither.
    config.automation_allowed = build_values::automation_allowed;
    return config;
}

}
