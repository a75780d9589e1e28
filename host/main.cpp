// The host's start-up: keep the machine awake for the stream, bring up GTK and the web context,
// register the plug-ins' commands, open the main window on the dashboard page
// and run the main loop until the application quits.

#include "app/app_config.h"
#include "app/asset_store.h"
#include "app/command_line.h"
#include "app/dispatcher.h"
#include "app/plugin_context.h"
#include "platform/gtk/activity.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/secret_credential_store.h"
#include "platform/gtk/startup_trace.h"
#include "plugins/all_plugins.h"
#include "plugins/oauth/oauth_callback_listener.h"
#include "plugins/process/process_plugin.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view activity_reason = "Continuous TTS delivery during live stream";

// Everything the running application holds lives in here, so that all of it (the windows and
// their web processes first) is gone before a restart replaces this process.
int run_application(int argc, char** argv, const mirvak::AppConfig& config, mirvak::AutomationRequest automation_request,
    mirvak::RestartPlan& restart_plan)
{
    using namespace mirvak;
    gtk::trace_startup("host main");

    // Before anything else, and held for the whole life of the process: speech output during a
    // live stream must not be cut short by the machine going idle. Asked for on a thread of its
    // own (it waits on the session bus with its own main context): a desktop portal that is
    // slow to start, or never answers, must not hold up the window meanwhile.
    // NOLINTNEXTLINE(bugprone-unused-local-non-trivial-variable): held, not read, until the process ends
    auto activity = std::async(std::launch::async,
        [&config] { return gtk::LongRunningActivity::begin(config.product_name, activity_reason); });

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "[host] cannot start: no display to open windows on\n");
        return 1;
    }
    gtk::trace_startup("gtk ready");
    // The dashboard reads its stored secrets first thing; the session with the keyring is set
    // up while the window and its web process start.
    gtk::SecretCredentialStore::connect_ahead();

    // Only test builds can be driven by WebDriver, and only when started for it.
    const auto automation = config.automation_allowed && automation_request == AutomationRequest::Asked
        ? gtk::AutomationMode::On
        : gtk::AutomationMode::Off;

    auto paths = resolve_app_paths(config.identifier);
    if (!paths) {
        std::fprintf(stderr, "[host] cannot start: %s\n", paths.error().message.c_str());
        return 1;
    }

    const AssetStore assets(embedded_assets());
    Dispatcher dispatcher;
    gtk::GtkPlatform platform(gtk::GtkPlatformSetup {
        .config = config,
        .assets = assets,
        .dispatcher = dispatcher,
        .local_files_root = paths->data_dir / "wallpapers",
        .automation = automation,
        // The sign-in pages keep nothing on disk: no cache holding the used authorization code,
        // no cookies of the user's Twitch session.
        .ephemeral_label_prefix = std::string(auth_window_label_prefix),
    });

    gtk::trace_startup("web context ready");

    gtk::SecretCredentialStore credentials;
    PluginContext context { config, platform, platform.events(), *paths, &credentials, &restart_plan };
    register_all_plugins(dispatcher, context);

    // No application menu is installed: GTK applications on Linux have none unless they build
    // one, and the pages need none.
    if (auto created = platform.create_window(config.main_window); !created) {
        std::fprintf(stderr, "[host] cannot open the main window: %s\n", created.error().message.c_str());
        return 1;
    }
    gtk::trace_startup("window created");
    platform.quit_on_termination_signals();
    return platform.run();
}

}

int main(int argc, char** argv)
{
    using namespace mirvak;
    const AppConfig config = make_app_config();

    // The toolkit's own options (--display, --class, ...) are taken out first; this opens no
    // display, so --help and --version answer on a machine without one.
    gtk_parse_args(&argc, &argv);
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto program = std::filesystem::path(argc > 0 ? argv[0] : "mirvak-desktop").filename().string();
    const CommandLine command_line = parse_command_line(arguments, config);
    switch (command_line.action) {
    case CommandLineAction::ShowHelp:
        std::fputs(command_line_help(program, config).c_str(), stdout);
        return 0;
    case CommandLineAction::ShowVersion:
        std::fputs(command_line_version(config).c_str(), stdout);
        return 0;
    case CommandLineAction::Refuse:
        std::fputs(command_line_refusal(program, command_line).c_str(), stderr);
        return 2;
    case CommandLineAction::Run:
        break;
    }

    gtk::enable_startup_trace_if_asked(config.automation_allowed);
    RestartPlan restart_plan;
    const int exit_code = run_application(argc, argv, config, command_line.automation, restart_plan);
    if (auto restarted = restart_if_requested(restart_plan, ::execv); !restarted) {
        std::fprintf(stderr, "[host] %s\n", restarted.error().message.c_str());
        return 1;
    }
    return exit_code;
}
