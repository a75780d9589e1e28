/*
 * Exercises the dispatcher from a caller's side: a command goes in with a window label and a page
 * origin, and its answer is read back from a list. The routing cases take names and grants from
 * the real plugins but swap the handlers for echoes, while the other dispatcher cases register
 * small handlers of their own. The Reply cases at the end use no dispatcher and check settling
 * directly, across threads and in a destructor.
 */
#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "host_test_support.h"
#include "plugins/all_plugins.h"

#include <stdexcept>
#include <thread>

namespace mirvak {
namespace {

using testing::Answers;
using testing::call;
using testing::error_of;

// A dispatcher with the real commands and grants in which every command answers with its own
// name, so a test sees whether the handler was reached.
Dispatcher dispatcher_for_every_granted_command()
{
    // These locals end with this function. The handlers added to the returned dispatcher capture
    // only a name string by value, so none of them refers back to config, platform, events or
    // real.
    auto config = make_app_config();
    testing::FakePlatform platform;
    EventBus events(platform);
    PluginContext context { config, platform, events, AppPaths {} };
    Dispatcher real;
    register_all_plugins(real, context);

    Dispatcher dispatcher;
    for (const auto& command : real.grants()) {
        dispatcher.add(command.name, command.granted_to, [name = command.name](const Caller& caller, const Json&, Reply reply) {
            reply.resolve({ { "handled", name }, { "by", caller.window_label } });
        });
    }
    return dispatcher;
}

struct RoutingCase {
    const char* title;
    const char* label;
    PageOrigin origin;
    const char* command;
    const char* rejection;    // nullptr: the handler answers
};

class DispatchRouting : public ::testing::TestWithParam<RoutingCase> { };

TEST_P(DispatchRouting, ReachesTheHandlerOnlyWhenOriginNameAndPermissionAllow)
{
    const auto& row = GetParam();
    auto dispatcher = dispatcher_for_every_granted_command();
    auto answer = call(dispatcher, row.command, Json::object(), row.label, row.origin);
    if (row.rejection == nullptr) {
        ASSERT_TRUE(answer) << answer.error().message;
        // The echoed name also shows that the call did not land in another command's handler.
        EXPECT_EQ(answer->at("handled"), row.command);
    } else {
        // error_of turns a success into "<answered ...>", so a row that wrongly reaches its
        // handler fails here with the answer in the output.
        EXPECT_EQ(error_of(answer), row.rejection);
    }
}

// The foreign rows ask for a command granted everywhere, a main-only one and an unknown one, and
// expect the same wording. The origin must therefore be judged before the name is looked up, or
// no.such would give "Unknown command". The main2 row needs labels compared whole: a prefix match
// on "main" would let it through.
INSTANTIATE_TEST_SUITE_P(Dispatcher, DispatchRouting,
    ::testing::Values(
        RoutingCase { "granted_everywhere", "chat-window", PageOrigin::App, "app.info", nullptr },
        RoutingCase { "main_only_from_main", "main", PageOrigin::App, "process.restart", nullptr },
        RoutingCase { "updater_from_main", "main", PageOrigin::App, "updater.download_and_install", nullptr },
        RoutingCase { "other_letter_case", "main", PageOrigin::App, "App.Info", "Unknown command: App.Info" },
        RoutingCase { "misspelt", "main", PageOrigin::App, "app.inf", "Unknown command: app.inf" },
        RoutingCase { "trailing_space", "main", PageOrigin::App, "app.info ", "Unknown command: app.info " },
        RoutingCase { "restart_from_chat_window", "chat-window", PageOrigin::App, "process.restart",
            "Command process.restart is not allowed in window chat-window" },
        RoutingCase { "updater_from_chat_window", "chat-window", PageOrigin::App, "updater.check",
            "Command updater.check is not allowed in window chat-window" },
        RoutingCase { "exit_from_a_label_starting_with_main", "main2", PageOrigin::App, "process.exit",
            "Command process.exit is not allowed in window main2" },
        RoutingCase { "foreign_page", "twitch-auth", PageOrigin::Foreign, "app.info",
            "Command app.info is not available to this page" },
        RoutingCase { "foreign_page_in_main_window", "main", PageOrigin::Foreign, "process.restart",
            "Command process.restart is not available to this page" },
        RoutingCase { "foreign_page_learns_no_names", "twitch-auth", PageOrigin::Foreign, "no.such",
            "Command no.such is not available to this page" }),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Dispatcher, RefusedRequestsNeverRunTheHandler)
{
    Dispatcher dispatcher;
    int runs = 0;
    dispatcher.add("process.exit", main_window_only, [&runs](const Caller&, const Json&, Reply reply) {
        ++runs;
        reply.resolve(nullptr);
    });
    (void)call(dispatcher, "process.exit", Json::object(), "chat-window");
    (void)call(dispatcher, "process.exit", Json::object(), "main", PageOrigin::Foreign);
    // Both calls so far were refused, one for its window and one for its origin. The third call
    // shows that the handler can run at all, without which a count of zero would prove little.
    EXPECT_EQ(runs, 0);
    (void)call(dispatcher, "process.exit", Json::object(), "main");
    EXPECT_EQ(runs, 1);
}

TEST(Dispatcher, RegisteringANameTwiceFailsLoudlyAndKeepsTheFirst)
{
    Dispatcher dispatcher;
    dispatcher.add("app.info", every_window, [](const Caller&, const Json&, Reply reply) { reply.resolve("first"); });
    try {
        dispatcher.add("app.info", every_window, [](const Caller&, const Json&, Reply reply) { reply.resolve("second"); });
        // FAIL returns from the test without throwing, so the catch below deals only with what add
        // throws.
        FAIL() << "a second registration must not pass silently";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Command app.info is registered twice");
    }
    // Needed besides the message check: an add that replaced the entry and then threw would pass
    // that one.
    EXPECT_EQ(*call(dispatcher, "app.info"), "first");
}

struct ArgumentCase {
    const char* title;
    Json args;
};

class MissingTextArgument : public ::testing::TestWithParam<ArgumentCase> { };

TEST_P(MissingTextArgument, IsRefusedWithTheCommandAndArgumentNamed)
{
    Dispatcher dispatcher;
    // string_argument receives neither the command name nor the reply, so the name in the expected
    // text has to come from outside this handler.
    dispatcher.add("copy_wallpaper", every_window, [](const Caller&, const Json& args, Reply reply) {
        auto source = string_argument(args, "sourcePath");
        if (!source)
            return reply.reject(source.error().message);
        reply.resolve(*source);
    });
    EXPECT_EQ(error_of(call(dispatcher, "copy_wallpaper", GetParam().args)),
        "Command copy_wallpaper needs the text argument 'sourcePath'");
}

// Wrong types, a differently cased key and arguments that are no object at all lead to the same
// text, so a handler needs no check of the shape before it calls string_argument.
INSTANTIATE_TEST_SUITE_P(Dispatcher, MissingTextArgument,
    ::testing::Values(ArgumentCase { "absent", Json::object() },
        ArgumentCase { "null", { { "sourcePath", nullptr } } },
        ArgumentCase { "number", { { "sourcePath", 7 } } },
        ArgumentCase { "list", { { "sourcePath", { "a", "b" } } } },
        ArgumentCase { "other_case", { { "sourcepath", "/tmp/a.png" } } },
        ArgumentCase { "arguments_not_an_object", Json::array({ "/tmp/a.png" }) },
        ArgumentCase { "no_arguments_at_all", nullptr }),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Dispatcher, NumberAndFlagArgumentsAcceptOnlyTheirType)
{
    // 1080.0 is stored as a floating-point number but has no fraction, so it is accepted as an
    // int. 1e20 is whole too, but far beyond the range of int.
    Json args = { { "whole", 1080.0 }, { "fraction", 10.5 }, { "huge", 1e20 }, { "text", "12" }, { "flag", true },
        { "flagText", "true" } };
    EXPECT_EQ(int_argument(args, "whole").value(), 1080);
    for (auto name : { "fraction", "huge", "text", "missing" })
        EXPECT_FALSE(int_argument(args, name)) << name;
    // For the optional readers a missing key is a success that holds nullopt. A present value of
    // the wrong type is still an error, as flagText shows with a string in place of a boolean.
    EXPECT_EQ(optional_int_argument(args, "missing").value(), std::nullopt);
    EXPECT_EQ(optional_bool_argument(args, "flag").value(), true);
    EXPECT_EQ(optional_bool_argument(args, "missing").value(), std::nullopt);
    EXPECT_FALSE(optional_bool_argument(args, "flagText"));
}

TEST(Dispatcher, AHandlerThatThrowsIsAnsweredWithItsText)
{
    Dispatcher dispatcher;
    dispatcher.add("fails", every_window, [](const Caller&, const Json&, Reply) { throw std::runtime_error("disk full"); });
    // An int is no std::exception and has no what(), so the answer falls back to a fixed text.
    dispatcher.add("fails.oddly", every_window, [](const Caller&, const Json&, Reply) { throw 42; });
    // The reply is already settled when the exception leaves the handler, so the failure must add
    // nothing. A second answer would also break the count that call checks.
    dispatcher.add("answers.then.fails", every_window, [](const Caller&, const Json&, Reply reply) {
        reply.resolve("done");
        throw std::runtime_error("too late");
    });

    EXPECT_EQ(error_of(call(dispatcher, "fails")), "Command fails failed: disk full");
    EXPECT_EQ(error_of(call(dispatcher, "fails.oddly")), "Command fails.oddly failed: unknown error");
    EXPECT_EQ(*call(dispatcher, "answers.then.fails"), "done");
}

TEST(Dispatcher, AReplyDroppedUnansweredIsRejectedOnce)
{
    Dispatcher dispatcher;
    // The unnamed Reply is dropped without an answer, and that drop is what rejects the request.
    // The "once" is checked inside call, which expects a single entry in the list.
    dispatcher.add("forgets", every_window, [](const Caller&, const Json&, Reply) {});
    EXPECT_EQ(error_of(call(dispatcher, "forgets")), "Command forgets ended without an answer");
}

TEST(Dispatcher, AnAsyncReplyStaysOpenUntilAnsweredOrDropped)
{
    Dispatcher dispatcher;
    // Holding a copy of each Reply keeps its request open after the handler has returned, which is
    // why both lists are still empty after dispatch.
    std::vector<Reply> pending;
    dispatcher.add("later", every_window, [&pending](const Caller&, const Json&, Reply reply) { pending.push_back(reply); });

    Answers answered, dropped;
    dispatcher.dispatch(Caller { "main" }, "later", Json::object(), answered.reply("later"));
    dispatcher.dispatch(Caller { "main" }, "later", Json::object(), dropped.reply("later"));
    EXPECT_TRUE(answered.list->empty());
    EXPECT_TRUE(dropped.list->empty());

    // The thread settles its copy of the first Reply and is joined before clear drops the stored
    // ones. Dropping the first then adds nothing, while the second was never answered and is
    // rejected.
    std::thread([reply = pending.front()] { reply.resolve(42); }).join();
    pending.clear();

    ASSERT_EQ(answered.list->size(), 1u);
    EXPECT_EQ(answered.list->front().value(), 42);
    ASSERT_EQ(dropped.list->size(), 1u);
    EXPECT_EQ(error_of(dropped.list->front()), "Command later ended without an answer");
}

TEST(Reply, SettlesOnceAndTheFirstAnswerWins)
{
    Answers answers;
    {
        // The copies end with this block, before the list is counted, so an extra rejection on
        // destruction would be noticed too.
        Reply reply = answers.reply("race");
        Reply copy = reply;
        std::vector<std::thread> racers;
        // Odd i resolves and even i rejects, all on copies of one reply. Which thread wins is
        // open, so only the number of answers is checked.
        for (int i = 0; i < 8; ++i)
            racers.emplace_back([copy, i] { i % 2 ? copy.resolve(i) : copy.reject("lost " + std::to_string(i)); });
        for (auto& racer : racers)
            racer.join();
        // Only copies were answered, so this holds only if the copies share one settled state.
        EXPECT_TRUE(reply.settled());
        reply.reject("after the race");
    }
    EXPECT_EQ(answers.list->size(), 1u);
}

// Destructors are noexcept unless declared otherwise, so an exception leaving one calls
// std::terminate. A regression may therefore show as an aborted test program, not as a failed
// EXPECT_NO_THROW.
TEST(Reply, ASinkThatThrowsWhenDroppedDoesNotEndTheProcess)
{
    // The backend's sink runs from a destructor here; an exception must stop inside the reply.
    EXPECT_NO_THROW({ Reply reply("drop", [](Result<Json>) { throw std::runtime_error("webview gone"); }); });
}

}
}
