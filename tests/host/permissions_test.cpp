#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/permissions.h"
#include "host_test_support.h"
#include "plugins/plugins.h"
#include "plugins/shell_commands.h"

#include <set>

namespace mirvak {
namespace {

struct LabelCase {
    const char* pattern;
    const char* label;
    bool matches;
};

class LabelPattern : public ::testing::TestWithParam<LabelCase> { };

TEST_P(LabelPattern, Matches)
{
    const auto& row = GetParam();
    EXPECT_EQ(label_matches(row.pattern, row.label), row.matches) << row.pattern << " vs " << row.label;
}

INSTANTIATE_TEST_SUITE_P(Permissions, LabelPattern,
    ::testing::Values(LabelCase { "*", "main", true },
        LabelCase { "*", "twitch-auth", true },
        LabelCase { "main", "main", true },
        LabelCase { "main", "main2", false },
        LabelCase { "main", "Main", false },
        LabelCase { "main", "", false },
        LabelCase { "chat*", "chat-window", true },
        LabelCase { "chat*", "chat", true },
        LabelCase { "chat*", "cha", false },
        LabelCase { "chat*", "my-chat", false }));

TEST(Permissions, OperationNamesAreComparedWhole)
{
    PermissionSet permissions({ { "*", { "window.create" } }, { "main", { "process.*" } } });
    EXPECT_TRUE(permissions.allows("wizard", "window.create"));
    EXPECT_FALSE(permissions.allows("wizard", "window.creat"));
    EXPECT_FALSE(permissions.allows("wizard", "Window.create"));
    // Operations carry no wildcards: a grant must name each command.
    EXPECT_FALSE(permissions.allows("main", "process.restart"));
    EXPECT_FALSE(PermissionSet({}).allows("main", "app.info"));
}

TEST(AppConfig, DescribesTheProductAndItsMainWindow)
{
    auto config = make_app_config();
    EXPECT_EQ(config.product_name, "Mirvak Desktop");
    EXPECT_EQ(config.version, "1.1.7");
    EXPECT_EQ(config.identifier, "com.mirvak.local");

    const auto& window = config.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Mirvak Desktop Dashboard");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(1080, 860));
    EXPECT_EQ(window.min_width, std::nullopt);
    EXPECT_EQ(window.min_height, 720);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.visible);

    EXPECT_EQ(config.updater.endpoint,
        config.build.service_base_url
            + "/checkDesktopUpdate.php?target={{target}}&arch={{arch}}&current_version={{current_version}}");
    EXPECT_EQ(config.updater.public_key, config.build.update_public_key);
    EXPECT_EQ(config.updater.install_mode, "passive");
    EXPECT_FALSE(config.build.service_base_url.empty());
}

// The bridge contract's command table: every name must be registered and granted to exactly the
// windows listed there. A mismatch is a typo on one side or a command no page can call.
enum class GrantedTo { EveryWindow,
    MainOnly };

struct BridgeCommand {
    const char* name;
    GrantedTo granted_to;
};

constexpr BridgeCommand bridge_commands[] = {
    { "app.info", GrantedTo::EveryWindow },
    { "event.emit", GrantedTo::EveryWindow },
    { "event.emit_to", GrantedTo::EveryWindow },
    { "window.create", GrantedTo::EveryWindow },
    { "window.close", GrantedTo::EveryWindow },
    { "window.list", GrantedTo::EveryWindow },
    { "window.set_size", GrantedTo::EveryWindow },
    { "window.set_focus", GrantedTo::EveryWindow },
    { "webview.create", GrantedTo::EveryWindow },
    { "webview.close", GrantedTo::EveryWindow },
    { "opener.open_url", GrantedTo::EveryWindow },
    { "dialog.open", GrantedTo::EveryWindow },
    { "sql.load", GrantedTo::EveryWindow },
    { "sql.select", GrantedTo::EveryWindow },
    { "sql.execute", GrantedTo::EveryWindow },
    { "sql.batch", GrantedTo::EveryWindow },
    { "sql.close", GrantedTo::EveryWindow },
    { "credentials.get", GrantedTo::EveryWindow },
    { "credentials.set", GrantedTo::EveryWindow },
    { "credentials.delete", GrantedTo::EveryWindow },
    { "copy_wallpaper", GrantedTo::EveryWindow },
    { "start_oauth_callback_listener", GrantedTo::EveryWindow },
    { "process.restart", GrantedTo::MainOnly },
    { "process.exit", GrantedTo::MainOnly },
    { "updater.check", GrantedTo::MainOnly },
    { "updater.download", GrantedTo::MainOnly },
    { "updater.install", GrantedTo::MainOnly },
    { "updater.download_and_install", GrantedTo::MainOnly },
};

TEST(AppConfig, GrantsAndRegistersExactlyTheBridgeCommands)
{
    auto config = make_app_config();
    testing::FakePlatform platform;
    EventBus events(platform);
    PluginContext context { config, platform, events, AppPaths { "/tmp/config", "/tmp/data" } };
    Dispatcher dispatcher { PermissionSet(config.permissions) };
    register_shell_commands(dispatcher, context);
    register_plugins(dispatcher, context);

    PermissionSet permissions(config.permissions);
    std::set<std::string> listed;
    for (const auto& command : bridge_commands) {
        listed.insert(command.name);
        EXPECT_TRUE(permissions.allows("main", command.name)) << command.name;
        for (auto other : { "chat-window", "wizard", "twitch-auth" }) {
            EXPECT_EQ(permissions.allows(other, command.name), command.granted_to == GrantedTo::EveryWindow)
                << command.name << " in " << other;
        }
        // The host's own two commands are registered by the start-up code, not here.
        if (std::string_view(command.name) != "copy_wallpaper"
            && std::string_view(command.name) != "start_oauth_callback_listener") {
            EXPECT_TRUE(dispatcher.has(command.name)) << command.name << " is not registered";
        }
    }
    for (const auto& grant : config.permissions) {
        for (const auto& operation : grant.operations)
            EXPECT_TRUE(listed.contains(operation)) << operation << " is granted but not part of the bridge";
    }
}

}
}
