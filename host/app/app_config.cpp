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

// Names are listed one by one rather than as "window.*": a command added later must be granted
// on purpose, never by accident of its prefix.
std::vector<PermissionGrant> permission_grants()
{
    return {
        { "*",
            {
                "app.info",
                "event.emit",
                "event.emit_to",
                "window.create",
                "window.close",
                "window.list",
                "window.set_size",
                "window.set_focus",
                "webview.create",
                "webview.close",
                "dialog.open",
                "opener.open_url",
                "sql.load",
                "sql.select",
                "sql.execute",
                "sql.batch",
                "sql.close",
                "credentials.get",
                "credentials.set",
                "credentials.delete",
                "copy_wallpaper",
                "start_oauth_callback_listener",
            } },
        // Restarting, quitting and replacing the installed program stay with the dashboard.
        { "main",
            {
                "process.restart",
                "process.exit",
                "updater.check",
                "updater.download",
                "updater.install",
                "updater.download_and_install",
            } },
    };
}

BuildValues this_build_values()
{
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
    config.updater = UpdaterConfig {
        .endpoint = std::string(build_values::service_base_url)
            + "/checkDesktopUpdate.php?target={{target}}&arch={{arch}}&current_version={{current_version}}",
        .public_key = std::string(build_values::update_public_key),
        .install_mode = "passive",
        .max_package_bytes = build_values::update_max_package_bytes,
        .allow_loopback_http = build_values::automation_allowed,
    };
    config.permissions = permission_grants();
    config.build = this_build_values();
    config.automation_allowed = build_values::automation_allowed;
    return config;
}

}
