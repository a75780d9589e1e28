/*
 * Runs plug-in commands through a Dispatcher with the outside world replaced: a recording or
 * failing launcher, a fake xdg-open on PATH, an exec function that only takes notes, and a
 * FakePlatform that keeps quit codes and file dialogs. Commands are called by name with JSON
 * arguments, and the tests check both the answer and what reached the replacement. For refused
 * input the second check matters as much as the first, since nothing may have been launched, shown
 * or ended. Restarting takes two steps: the command marks the plan and ends the loop, and
 * restart_if_requested runs the program afterwards.
 */
#include "app/app_config.h"
#include "host_test_support.h"
#include "plugins/all_plugins.h"
#include "plugins/opener/opener_plugin.h"
#include "plugins/process/process_plugin.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mirvak {
namespace {

using testing::call;
using testing::error_of;

struct OpenCase {
    const char* url;
    bool opens;
};

class OpenerAddresses : public ::testing::TestWithParam<OpenCase> { };

TEST_P(OpenerAddresses, OnlyWebAndMailAddressesReachTheLauncher)
{
    // Declared before the dispatcher because the launcher registered there keeps a reference to
    // it.
    std::vector<std::string> launched;
    Dispatcher dispatcher;
    register_opener(dispatcher, [&launched](const std::string& url) -> Result<void> {
        launched.push_back(url);
        return {};
    });
    auto answer = call(dispatcher, "opener.open_url", { { "url", GetParam().url } });
    if (GetParam().opens) {
        EXPECT_TRUE(answer) << error_of(answer);
        // Comparing with a one-element list shows that the launcher ran exactly once and got the
        // address unchanged, for instance still in upper case.
        EXPECT_EQ(launched, std::vector<std::string> { GetParam().url });
    } else {
        EXPECT_EQ(error_of(answer), "Only web and mail addresses can be opened");
        EXPECT_TRUE(launched.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Opener, OpenerAddresses,
    ::testing::Values(OpenCase { "https://www.twitch.tv/mirvak", true },
        OpenCase { "http://localhost:8080/path?q=1", true },
        OpenCase { "HTTPS://DEV.TWITCH.TV", true },
        OpenCase { "mailto:support@mirvak.com?subject=Hello", true },
        OpenCase { "file:///etc/passwd", false },
        OpenCase { "javascript:alert(1)", false },
        OpenCase { "ftp://example.com/file", false },
        OpenCase { "steam://run/1", false },
        OpenCase { "/usr/bin/xterm", false },
        OpenCase { "--help", false },
        OpenCase { "https://", false },
        OpenCase { "https:///etc/passwd", false },
        OpenCase { "mailto:", false },
        OpenCase { "mailto:a@b.example?cc=c@d.example&bcc=e@f.example&body=Hi%20there&in-reply-to=x", true },
        // Mail programs that attach a local file on the address's word.
        OpenCase { "mailto:a@b.example?attach=/home/user/.ssh/id_ed25519", false },
        OpenCase { "mailto:a@b.example?subject=x&attachment=file:///etc/passwd", false },
        OpenCase { "MAILTO:a@b.example?ATTACH=x", false },
        OpenCase { "mailto:a@b.example?%61ttach=x", false },
        OpenCase { "mailto:a@b.example?x-unknown-field=x", false },
        OpenCase { "https://example.com/\nfile:///etc/passwd", false },
        OpenCase { "", false }));

TEST(Opener, PassesOnTheLaunchersFailureAndChecksItsArgument)
{
    Dispatcher dispatcher;
    // The launcher's own message must reach the caller as it is, without a prefix or a replacement
    // text.
    register_opener(dispatcher, [](const std::string&) -> Result<void> { return fail("No browser here"); });
    EXPECT_EQ(error_of(call(dispatcher, "opener.open_url", { { "url", "https://twitch.tv" } })), "No browser here");
    EXPECT_EQ(error_of(call(dispatcher, "opener.open_url", Json::object())),
        "Command opener.open_url needs the text argument 'url'");
}

// Puts a fake xdg-open first on PATH for the test's lifetime; it writes its arguments, one per
// line, to a file, so the test sees exactly what the program was handed.
class FakeXdgOpen {
public:
    // The process id in the folder name keeps test processes that run at the same time from
    // overwriting each other's script.
    FakeXdgOpen()
        : m_folder(std::filesystem::temp_directory_path() / ("mirvak-opener-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
        auto program = m_folder / "xdg-open";
        // The script prints the argument count, then each argument on its own line. It writes to a
        // temporary name and renames it, so the file being waited for appears only once it is
        // complete. The stream is a temporary that closes at the end of this statement; a script
        // still open for writing could fail to start.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << (m_folder / "args.tmp").string()
                               << "\"\nmv \"" << (m_folder / "args.tmp").string() << "\" \""
                               << arguments_file().string() << "\"\n";
        // Without the execute permission the PATH search would pass over this file and could start
        // a real xdg-open.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied before setenv runs, because changing the variable can invalidate the pointer that
        // getenv returned.
        m_old_path = path ? path : "";
        ::setenv("PATH", (m_folder.string() + ":" + m_old_path).c_str(), 1);
    }
    ~FakeXdgOpen()
    {
        ::setenv("PATH", m_old_path.c_str(), 1);
        // Runs after PATH is restored, so the variable never points at a folder that has been
        // deleted.
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path arguments_file() const { return m_folder / "args"; }

    // The script runs in a process of its own, so its output is polled for: 500 tries, 10 ms
    // apart, give it about five seconds. An empty optional means that it never wrote its file.
    std::optional<std::string> wait_for_arguments() const
    {
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(arguments_file())) {
                std::stringstream contents;
                contents << std::ifstream(arguments_file()).rdbuf();
                return contents.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    std::filesystem::path m_folder;
    std::string m_old_path;
};

TEST(Opener, HandsTheAddressToXdgOpenAsOneArgumentWithoutAShell)
{
    FakeXdgOpen xdg_open;
    auto marker = std::filesystem::temp_directory_path() / "mirvak-opener-shell-ran";
    // A marker left over from an earlier run would make the last check fail, so it is removed
    // first.
    std::filesystem::remove(marker);
    // The address is full of shell syntax. If a shell read it, `$(touch …)` would create the
    // marker, and `&` and `;` would cut the command into pieces.
    std::string url = "https://example.com/?a=1&b=$(touch " + marker.string() + ");c='d'";

    ASSERT_TRUE(launch_with_xdg_open(url));
    auto arguments = xdg_open.wait_for_arguments();
    ASSERT_TRUE(arguments) << "xdg-open was not started";
    // The leading 1 is the argument count, so the address was neither split nor joined by a
    // further option.
    EXPECT_EQ(*arguments, "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// exec stand-in: records what a restart would run and fails like a missing program would.
std::string g_exec_path;
std::vector<std::string> g_exec_arguments;

int recording_exec(const char* path, char* const argv[])
{
    g_exec_path = path;
    g_exec_arguments.clear();
    // An exec argument list ends with a null pointer, not with a count.
    for (auto argument = argv; *argument; ++argument)
        g_exec_arguments.emplace_back(*argument);
    // A real exec returns only when it fails, with -1 and the reason in errno. ENOENT is the
    // source of the "No such file or directory" text expected below.
    errno = ENOENT;
    return -1;
}

// The context refers to the members declared above it, and members are built in declaration order,
// so it has to stay below them. Registration happens in the constructor body, when the dispatcher
// exists too.
class ProcessControl : public ::testing::Test {
protected:
    ProcessControl() { register_process_control(dispatcher, context); }

    AppConfig config = make_app_config();
    testing::FakePlatform platform;
    EventBus events { platform };
    RestartPlan plan;
    PluginContext context { config, platform, events, AppPaths {}, nullptr, &plan };
    Dispatcher dispatcher;
};

TEST_F(ProcessControl, RestartEndsTheLoopFirstThenRunsTheProgramAgainWithItsOwnArguments)
{
    g_exec_path.clear();
    // With no restart requested the call reports success and does not touch exec, so it can run
    // after an ordinary quit as well.
    ASSERT_TRUE(restart_if_requested(plan, recording_exec));
    EXPECT_EQ(g_exec_path, "") << "nothing runs again unless asked";

    EXPECT_TRUE(call(dispatcher, "process.restart"));
    EXPECT_EQ(platform.quit_code, 0) << "the windows close and the loop ends the way a quit does";
    EXPECT_EQ(g_exec_path, "") << "nothing is started while the loop still runs";

    auto restarted = restart_if_requested(plan, recording_exec);
    // On Linux this link leads to the running program's own file, which makes it the default when
    // no other program was set.
    EXPECT_EQ(g_exec_path, "/proc/self/exe");
    ASSERT_FALSE(g_exec_arguments.empty());
    // glibc's program_invocation_name holds the name the program was started with, its argv[0], so
    // the restarted program sees the same one.
    EXPECT_EQ(g_exec_arguments.front(), program_invocation_name);
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().message, "The application could not restart /proc/self/exe: No such file or directory");

    // After an installed update, the installation's link leads to the new version.
    plan.use_program("/home/u/.local/lib/mirvak-desktop/current/bin/mirvak-desktop");
    (void)restart_if_requested(plan, recording_exec);
    EXPECT_EQ(g_exec_path, "/home/u/.local/lib/mirvak-desktop/current/bin/mirvak-desktop");
}

TEST_F(ProcessControl, ExitEndsTheMainLoopWithTheGivenCode)
{
    EXPECT_TRUE(call(dispatcher, "process.exit", { { "code", 3 } }));
    EXPECT_EQ(platform.quit_code, 3);
    // A missing code means 0, whereas a code of the wrong type is refused below and not replaced
    // by the default.
    EXPECT_TRUE(call(dispatcher, "process.exit"));
    EXPECT_EQ(platform.quit_code, 0);

    // Clears the 0 left by the previous call; otherwise the last check could not tell whether the
    // refused call had set a code.
    platform.quit_code.reset();
    EXPECT_EQ(error_of(call(dispatcher, "process.exit", { { "code", "1" } })),
        "Command process.exit needs the whole-number argument 'code'");
    EXPECT_EQ(platform.quit_code, std::nullopt);
}

// Runs dialog.open against the fake platform, which stores each request with its answer callback
// instead of showing anything. A test starts a call with open(), inspects the stored request,
// invokes the callback and then reads the future.
class FileDialog : public ::testing::Test {
protected:
    FileDialog()
        : m_events(platform)
        , m_context { m_config, platform, m_events, AppPaths {} }
    {
        register_all_plugins(dispatcher, m_context);
    }

    // Asks for a dialog from the window `label`; the answer comes once the test answers it.
    std::shared_future<Result<Json>> open(const Json& args, std::string label = "main")
    {
        return testing::dispatch_async(dispatcher, "dialog.open", args, std::move(label));
    }

    static bool answered(const std::shared_future<Result<Json>>& answer)
    {
        // Waiting for zero seconds only polls the future, so a call still in progress does not
        // block the test.
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    AppConfig m_config = make_app_config();
    testing::FakePlatform platform;
    EventBus m_events;
    PluginContext m_context;
    Dispatcher dispatcher;
};

const Json IMAGE_FILTERS = Json::array({ { { "name", "Images" }, { "extensions", { "jpg", "png" } } } });

TEST_F(FileDialog, ShowsTheFiltersOverTheCallingWindowAndAnswersThePathOnceChosen)
{
    auto answer = open({ { "filters", IMAGE_FILTERS }, { "multiple", false }, { "directory", false } }, "chat-window");
    ASSERT_EQ(platform.file_dialogs.size(), 1u);
    const auto& shown = platform.file_dialogs.front();
    EXPECT_EQ(shown.parent_label, "chat-window");
    ASSERT_EQ(shown.options.filters.size(), 1u);
    EXPECT_EQ(shown.options.filters[0].name, "Images");
    EXPECT_EQ(shown.options.filters[0].extensions, (std::vector<std::string> { "jpg", "png" }));
    EXPECT_FALSE(shown.options.multiple);
    EXPECT_FALSE(shown.options.directory);
    // The dialog is modal for the user, not for the host: nothing is answered while it is open.
    EXPECT_FALSE(answered(answer));

    // The answer arrives through the stored callback, and the path must come back untouched, with
    // its space, parentheses and upper-case extension.
    shown.answer(std::vector<std::string> { "/home/me/Pictures/sunset (1).PNG" });
    EXPECT_EQ(testing::answer_within(answer), Json("/home/me/Pictures/sunset (1).PNG"));
}

TEST_F(FileDialog, CancellingAnswersNullAndAListIsAnsweredOnlyWhenAskedFor)
{
    auto cancelled = open({ { "filters", IMAGE_FILTERS } });
    // An empty selection stands for cancelling and becomes null, not an empty list.
    platform.file_dialogs.back().answer(std::vector<std::string> {});
    EXPECT_EQ(testing::answer_within(cancelled), Json(nullptr));

    // The shape of the answer follows the request: with `multiple` the page gets an array, without
    // it a single string. Earlier requests stay in the platform's list, so back() picks the
    // newest.
    auto several = open({ { "multiple", true } });
    EXPECT_TRUE(platform.file_dialogs.back().options.multiple);
    platform.file_dialogs.back().answer(std::vector<std::string> { "/a.png", "/b.png" });
    EXPECT_EQ(testing::answer_within(several), Json::array({ "/a.png", "/b.png" }));

    auto folder = open({ { "directory", true } });
    EXPECT_TRUE(platform.file_dialogs.back().options.directory);
    // A failing dialog is reported as an error, which a page can tell apart from the null of a
    // cancelled one.
    platform.file_dialogs.back().answer(fail("The display went away"));
    EXPECT_EQ(error_of(testing::answer_within(folder)), "The display went away");
}

TEST_F(FileDialog, AClosedDialogThatNeverAnswersStillSettlesTheCall)
{
    auto answer = open({});
    platform.file_dialogs.clear();    // the backend dropped its answer without calling it
    EXPECT_EQ(error_of(testing::answer_within(answer)), "Command dialog.open ended without an answer");
}

class FileDialogArguments : public FileDialog, public ::testing::WithParamInterface<const char*> { };

TEST_P(FileDialogArguments, MalformedArgumentsAreRefusedBeforeAnyDialogShows)
{
    // The rows are valid JSON of the wrong shape, so the refusal comes from the command's argument
    // checks and not from parsing.
    auto answer = testing::answer_within(open(Json::parse(GetParam())));
    EXPECT_FALSE(answer) << GetParam();
    EXPECT_TRUE(platform.file_dialogs.empty());
}

// Checks reach down to single entries: a filter must be an object with a text name and a list of
// extensions, and an empty or numeric extension is refused. Flags must be real booleans, so 1 and
// "yes" both fail.
INSTANTIATE_TEST_SUITE_P(Plugins, FileDialogArguments,
    ::testing::Values(R"({"filters": "Images"})", R"({"filters": [["jpg"]]})", R"({"filters": [{"name": "Images"}]})",
        R"({"filters": [{"name": 1, "extensions": ["jpg"]}]})", R"({"filters": [{"name": "Images", "extensions": "jpg"}]})",
        R"({"filters": [{"name": "Images", "extensions": [""]}]})", R"({"filters": [{"name": "Images", "extensions": [7]}]})",
        R"({"multiple": "yes"})", R"({"directory": 1})"));

struct UnbuiltCase {
    const char* command;
    const char* refusal;
};

class PluginsNotBuiltYet : public ::testing::TestWithParam<UnbuiltCase> { };

TEST_P(PluginsNotBuiltYet, RefuseWithAClearText)
{
    auto config = make_app_config();
    testing::FakePlatform platform;
    EventBus events(platform);
    PluginContext context { config, platform, events, AppPaths {} };
    Dispatcher dispatcher;
    register_all_plugins(dispatcher, context);
    // A key is passed so that the refusal is about the unavailable store and not about a missing
    // argument.
    EXPECT_EQ(error_of(call(dispatcher, GetParam().command, { { "key", "twitch_access_token" } })),
        GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginsNotBuiltYet,
    ::testing::Values(UnbuiltCase { "credentials.get", "The credential store is not available: no Secret Service answered" },
        UnbuiltCase { "credentials.delete", "The credential store is not available: no Secret Service answered" }));

}
}
