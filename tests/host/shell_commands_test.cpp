/*
 * Tests the window, webview, event and app.info commands as a page would call them: by name, with
 * JSON arguments and a caller's label. The dispatcher checks the call, and an accepted one reaches
 * a FakePlatform that records what it was asked to do, so each test can compare the answer with
 * the record. Refused calls must leave that record unchanged. Setting window_result on the
 * platform makes its window operations fail, which shows that their errors get back to the caller.
 * Events are different, since they stay queued until run_posted is called.
 */
#include "app/app_config.h"
#include "host_test_support.h"
#include "plugins/all_plugins.h"

namespace mirvak {
namespace {

using testing::call;
using testing::error_of;

class ShellCommands : public ::testing::Test {
protected:
    // Every plug-in, not only the shell's commands: which rights a label carries depends on the
    // whole command table.
    ShellCommands()
    {
        register_all_plugins(dispatcher, context);
    }

    AppConfig config = make_app_config();
    testing::FakePlatform platform;
    EventBus events { platform };
    // Refers to the members above it, so it must stay declared after them.
    PluginContext context { config, platform, events, AppPaths {} };
    Dispatcher dispatcher;
};

TEST_F(ShellCommands, AppInfoNamesTheProduct)
{
    // The call comes from a window other than the dashboard, so it also shows that this command is
    // open to such windows. The whole object is compared, which means an added field fails here
    // too.
    EXPECT_EQ(*call(dispatcher, "app.info", Json::object(), "wizard"),
        (Json { { "name", "Mirvak Desktop" }, { "version", "1.1.7" }, { "identifier", "com.mirvak.local" },
            { "shellVersion", "mirvak-shell 1.1.7" } }));
}

TEST_F(ShellCommands, CreateWindowPassesEveryOptionToThePlatform)
{
    // Each option differs from the default checked in the next test, so one that was dropped on
    // the way would show. The height is written as 700.0 and still counts as a whole number, and a
    // negative `x` is kept as it is.
    Json args = { { "label", "chat-window" }, { "url", "chatWindow.html" }, { "title", "Chat" }, { "width", 420 },
        { "height", 700.0 }, { "minWidth", 320 }, { "minHeight", 400 }, { "center", true }, { "resizable", false },
        { "visible", false }, { "focus", false }, { "x", -1280 }, { "y", 40 } };
    ASSERT_TRUE(call(dispatcher, "window.create", args));
    ASSERT_EQ(platform.created.size(), 1u);
    const auto& window = platform.created.front();
    EXPECT_EQ(window.label, "chat-window");
    EXPECT_EQ(window.url, "chatWindow.html");
    EXPECT_EQ(window.title, "Chat");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(420, 700));
    EXPECT_EQ(window.min_width, 320);
    EXPECT_EQ(window.min_height, 400);
    EXPECT_TRUE(window.center);
    EXPECT_FALSE(window.resizable);
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(window.focus);
    EXPECT_EQ(window.x, -1280);
    EXPECT_EQ(window.y, 40);
}

// Only the label is given, so this test fixes the defaults a page can rely on. Minimum width and
// position stay unset instead of becoming 0, which keeps "not given" apart from a real value.
TEST_F(ShellCommands, CreateWindowFillsWhatThePageLeftOut)
{
    ASSERT_TRUE(call(dispatcher, "window.create", { { "label", "wizard" } }));
    ASSERT_EQ(platform.created.size(), 1u);
    const auto& window = platform.created.front();
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Mirvak Desktop");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(800, 600));
    EXPECT_EQ(window.min_width, std::nullopt);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focus);
    EXPECT_EQ(window.x, std::nullopt);
    EXPECT_EQ(window.y, std::nullopt);
}

struct CreateCase {
    // Used as the name of the generated test, so it must be unique and consist of letters, digits
    // and underscores.
    const char* title;
    Json args;
    const char* rejection;    // nullptr: the platform is asked to create the window
};

class CreateWindowArguments : public ShellCommands, public ::testing::WithParamInterface<CreateCase> { };

TEST_P(CreateWindowArguments, AreCheckedBeforeThePlatformIsAsked)
{
    const auto& row = GetParam();
    auto answer = call(dispatcher, "window.create", row.args);
    // An accepted row must reach the platform exactly once, and a refused one not at all.
    if (row.rejection == nullptr) {
        EXPECT_TRUE(answer) << error_of(answer);
        EXPECT_EQ(platform.created.size(), 1u);
    } else {
        EXPECT_EQ(error_of(answer), row.rejection);
        EXPECT_TRUE(platform.created.empty());
    }
}

// The label is a valid one, so a refusal can only be caused by the address. window_named below
// does the reverse with a fixed page.
Json window_at(const char* url)
{
    return { { "label", "w" }, { "url", url } };
}

Json window_named(const char* label)
{
    return { { "label", label }, { "url", "wizard.html" } };
}

// Both texts are shared with the child webview test, which holds that command to the same address
// and label rules.
constexpr auto refused_address = "Windows can only show the application's pages or web addresses";
constexpr auto refused_label = "Window labels may only contain letters, digits, '-', '_', ':' and '/'";

INSTANTIATE_TEST_SUITE_P(ShellCommands, CreateWindowArguments,
    ::testing::Values(CreateCase { "page_path", window_at("chatWindow.html"), nullptr },
        CreateCase { "page_path_with_query", window_at("/wizard.html?step=2#top"), nullptr },
        CreateCase { "web_address", window_at("https://id.twitch.tv/oauth2/authorize?client_id=x&state=y"), nullptr },
        CreateCase { "web_address_upper_case_scheme", window_at("HTTP://localhost:8080/"), nullptr },
        CreateCase { "file_address", window_at("file:///etc/passwd"), refused_address },
        CreateCase { "script_address", window_at("javascript:alert(1)"), refused_address },
        CreateCase { "data_address", window_at("data:text/html,<script>alert(1)</script>"), refused_address },
        CreateCase { "app_scheme", window_at("app://localhost/index.html"), refused_address },
        CreateCase { "schemeless_host", window_at("//attacker.example/page"), refused_address },
        CreateCase { "web_address_without_host", window_at("https:///etc/passwd"), refused_address },
        CreateCase { "empty_address", window_at(""), refused_address },
        CreateCase { "label_with_every_allowed_sign", window_named("twitch-auth_2:step/1"), nullptr },
        CreateCase { "empty_label", window_named(""), refused_label },
        CreateCase { "label_with_space", window_named("chat window"), refused_label },
        CreateCase { "label_with_quote", window_named("a\"b"), refused_label },
        CreateCase { "label_not_ascii", window_named("fenêtre"), refused_label },
        CreateCase { "label_missing", { { "url", "wizard.html" } },
            "Command window.create needs the text argument 'label'" },
        CreateCase { "title_not_text", { { "label", "w" }, { "title", 5 } },
            "Command window.create needs the text argument 'title'" },
        CreateCase { "width_as_text", { { "label", "w" }, { "width", "800" } },
            "Command window.create needs the whole-number argument 'width'" },
        CreateCase { "zero_height", { { "label", "w" }, { "height", 0 } },
            "The window size 'height' must be greater than zero" },
        CreateCase { "negative_min_width", { { "label", "w" }, { "minWidth", -1 } },
            "The window size 'minWidth' must be greater than zero" },
        CreateCase { "position", { { "label", "w" }, { "x", 0 }, { "y", 0 } }, nullptr },
        CreateCase { "position_without_y", { { "label", "w" }, { "x", 100 } }, "A window position needs both 'x' and 'y'" },
        CreateCase { "position_as_text", { { "label", "w" }, { "x", "100" }, { "y", 0 } },
            "Command window.create needs the whole-number argument 'x'" },
        CreateCase { "flag_as_text", { { "label", "w" }, { "visible", "false" } },
            "Command window.create needs the true-or-false argument 'visible'" }),
    [](const auto& info) { return std::string(info.param.title); });

// Rights follow labels, so a window may only open labels with no more rights than its own: the
// chat window cannot close `main` and reopen it on a page of its choosing.
TEST_F(ShellCommands, AWindowCannotCreateALabelThatCarriesRightsItLacks)
{
    // The address and label are acceptable in themselves; what refuses this call is the label of
    // the window that makes it.
    auto refused = call(dispatcher, "window.create", { { "label", "main" }, { "url", "chatWindow.html" } }, "chat-window");
    EXPECT_EQ(error_of(refused),
        "Window chat-window cannot create a window labelled main: that label carries rights the window does not have");
    EXPECT_TRUE(platform.created.empty());

    // The same label is fine when the caller already holds its rights. The next call passes
    // because `wizard` carries no more rights than `chat-window`, although the two labels differ.
    EXPECT_TRUE(call(dispatcher, "window.create", { { "label", "main" }, { "url", "index.html" } }, "main"));
    EXPECT_TRUE(call(dispatcher, "window.create", { { "label", "wizard" }, { "url", "wizard.html" } }, "chat-window"));
    // Counts just the two accepted calls, so the refused one added nothing.
    EXPECT_EQ(platform.created.size(), 2u);
}

TEST_F(ShellCommands, WindowCommandsReachThePlatformAndPassOnItsRefusals)
{
    EXPECT_TRUE(call(dispatcher, "window.set_size", { { "label", "chat-window" }, { "width", 500 }, { "height", 640 } }));
    EXPECT_TRUE(call(dispatcher, "window.set_focus", { { "label", "chat-window" } }));
    EXPECT_TRUE(call(dispatcher, "window.close", { { "label", "chat-window" } }));
    // One entry in each list shows that a command reached its own platform operation, once and
    // with the values given.
    EXPECT_EQ(platform.resized, (std::vector<testing::FakePlatform::Resize> { { "chat-window", 500, 640 } }));
    EXPECT_EQ(platform.focused, std::vector<std::string> { "chat-window" });
    EXPECT_EQ(platform.closed, std::vector<std::string> { "chat-window" });

    EXPECT_EQ(error_of(call(dispatcher, "window.set_size", { { "label", "chat-window" }, { "width", 500 } })),
        "Command window.set_size needs the whole-number argument 'height'");
    EXPECT_EQ(error_of(call(dispatcher, "window.close", Json::object())),
        "Command window.close needs the text argument 'label'");
    // Still the one close from above: the call without a label was turned down before it got to
    // the platform.
    EXPECT_EQ(platform.closed.size(), 1u);

    // The fake now gives this result for whatever window operation is asked of it, so even
    // window.create reports the same words. That shows the text comes from the platform and is not
    // composed by the command.
    platform.window_result = fail("There is no window labelled gone");
    EXPECT_EQ(error_of(call(dispatcher, "window.close", { { "label", "gone" } })), "There is no window labelled gone");
    EXPECT_EQ(error_of(call(dispatcher, "window.create", { { "label", "main" } })), "There is no window labelled gone");
}

// A child webview lies in the window that asked for it, whatever the arguments say.
TEST_F(ShellCommands, ChildWebviewGoesIntoTheCallersOwnWindow)
{
    // `parent` names a different window on purpose. The call comes from `setup-wizard`, and the
    // recorded parent must be that label.
    Json args = { { "label", "wizard-twitch-pane" }, { "url", "https://dev.twitch.tv/console/apps/create" }, { "x", 0 },
        { "y", 0 }, { "width", 740 }, { "height", 800 }, { "parent", "main" } };
    ASSERT_TRUE(call(dispatcher, "webview.create", args, "setup-wizard"));
    ASSERT_EQ(platform.created_children.size(), 1u);
    const auto& child = platform.created_children.front();
    EXPECT_EQ(child.label, "wizard-twitch-pane");
    EXPECT_EQ(child.parent_label, "setup-wizard");
    EXPECT_EQ(child.url, "https://dev.twitch.tv/console/apps/create");
    EXPECT_EQ(std::tuple(child.x, child.y, child.width, child.height), std::tuple(0, 0, 740, 800));

    EXPECT_TRUE(call(dispatcher, "webview.close", { { "label", "wizard-twitch-pane" } }, "setup-wizard"));
    EXPECT_EQ(platform.closed_children, std::vector<std::string> { "wizard-twitch-pane" });

    // The fake's one result also covers child webviews, so a failed close is passed on just as it
    // is for windows.
    platform.window_result = fail("No child webview with the label gone");
    EXPECT_EQ(error_of(call(dispatcher, "webview.close", { { "label", "gone" } })), "No child webview with the label gone");
}

TEST_F(ShellCommands, ChildWebviewArgumentsAreCheckedBeforeThePlatformIsAsked)
{
    // Acceptable as it stands, which the last call of this test confirms. Each refusal below can
    // therefore be traced to the single value that was changed.
    const Json pane = { { "label", "pane" }, { "url", "https://dev.twitch.tv/" }, { "width", 300 }, { "height", 200 } };
    // Works on a copy of the pane and replaces or adds one argument, so the rows do not influence
    // each other.
    auto with = [&](const char* name, Json value) {
        Json args = pane;
        args[name] = std::move(value);
        return args;
    };
    // A pane's position counts from its window's corner and may not be negative, whereas a
    // window's own position may, as in the window.create test above.
    const std::vector<std::pair<Json, std::string>> refusals {
        { with("url", "file:///etc/passwd"), refused_address },
        { with("url", "javascript:alert(1)"), refused_address },
        { with("label", "a pane"), refused_label },
        { with("width", 0), "The webview size 'width' must be greater than zero" },
        { with("x", -5), "The webview position 'x' must not be negative" },
        { with("height", "200"), "Command webview.create needs the whole-number argument 'height'" },
        // The pane's label would carry the dashboard's rights to restart and update.
        { with("label", "main"), "Window setup-wizard cannot create a window labelled main: that label carries rights the window does not have" },
    };
    // The caller is fixed because the last row depends on it: the text names `setup-wizard` as the
    // window that lacks the rights.
    for (const auto& [args, rejection] : refusals)
        EXPECT_EQ(error_of(call(dispatcher, "webview.create", args, "setup-wizard")), rejection) << args.dump();
    // Checked once after the loop, so a single row that got through to the platform would already
    // fail it.
    EXPECT_TRUE(platform.created_children.empty());

    // Without a position the pane starts at the window's top-left corner.
    ASSERT_TRUE(call(dispatcher, "webview.create", pane, "setup-wizard"));
    EXPECT_EQ(std::pair(platform.created_children.front().x, platform.created_children.front().y), std::pair(0, 0));
}

// Twitch's console in a pane or a window of its own is a remote page: it can call nothing.
TEST_F(ShellCommands, ARemotePageCannotCreateOrCloseWebviews)
{
    // These arguments would do for a page of the application, so the refusal rests on the foreign
    // origin passed with the call and not on the pane itself.
    const Json pane = { { "label", "pane" }, { "url", "wizard.html" }, { "width", 300 }, { "height", 200 } };
    EXPECT_FALSE(call(dispatcher, "webview.create", pane, "wizard-twitch-pane", PageOrigin::Foreign));
    EXPECT_FALSE(call(dispatcher, "webview.close", { { "label", "pane" } }, "wizard-twitch-window-1", PageOrigin::Foreign));
    EXPECT_TRUE(platform.created_children.empty());
    EXPECT_TRUE(platform.closed_children.empty());
}

TEST_F(ShellCommands, WindowListDescribesEveryWindow)
{
    // The values follow the order label, address, title, width, height, visible, focused, x, y.
    // The two flags differ in the first row, so swapping them in the output would show.
    platform.open_windows = {
        { "main", "app://localhost/index.html", "Mirvak Desktop Dashboard", 1080, 860, true, false, 120, 80 },
        { "twitch-auth", "https://id.twitch.tv/oauth2/authorize", "Twitch", 500, 700, true, true, -500, 0 },
    };
    // Asked from a window that is not in the list, which shows that the answer covers the open
    // windows and not the caller. The negative `x` must survive.
    EXPECT_EQ(*call(dispatcher, "window.list", Json::object(), "chat-window"),
        Json::parse(R"([
          {"label":"main","url":"app://localhost/index.html","title":"Mirvak Desktop Dashboard",
           "width":1080,"height":860,"visible":true,"focused":false,"x":120,"y":80},
          {"label":"twitch-auth","url":"https://id.twitch.tv/oauth2/authorize","title":"Twitch",
           "width":500,"height":700,"visible":true,"focused":true,"x":-500,"y":0}])"));
}

TEST_F(ShellCommands, EventsFromAPageReachThePagesThroughTheMainLoop)
{
    // Emitting only queues the delivery. The call succeeds at once, and no script runs before the
    // posted work does.
    EXPECT_TRUE(call(dispatcher, "event.emit", { { "event", "theme-changed" }, { "payload", { { "id", 4 } } } }));
    EXPECT_TRUE(call(dispatcher, "event.emit_to", { { "target", "chat-window" }, { "event", "ping" } }));
    EXPECT_EQ(error_of(call(dispatcher, "event.emit_to", { { "event", "ping" } })),
        "Command event.emit_to needs the text argument 'target'");
    // Nothing has been delivered up to here, although two of the calls were accepted.
    EXPECT_TRUE(platform.scripts.empty());

    platform.run_posted();
    // Three calls were made but two scripts ran: the one without a target was refused and queued
    // nothing. Delivery keeps the order in which the events were emitted.
    ASSERT_EQ(platform.scripts.size(), 2u);
    EXPECT_EQ(platform.scripts[0].label, "");
    EXPECT_EQ(platform.scripts[0].script, EventBus::delivery_script("theme-changed", { { "id", 4 } }));
    EXPECT_EQ(platform.scripts[1].label, "chat-window");
    // An event sent without a payload is delivered with null in its place.
    EXPECT_EQ(platform.scripts[1].script, EventBus::delivery_script("ping", nullptr));
}

}
}
