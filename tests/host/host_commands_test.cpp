// The host's own two commands as a page calls them: through the dispatcher, with events and
// window requests reaching a recording platform.

#include "plugins/oauth/oauth_plugin.h"
#include "plugins/wallpaper/wallpaper_plugin.h"

#include "app/event_bus.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirvak::testing::call;
using mirvak::testing::error_of;
using mirvak::testing::FakePlatform;

namespace {

// Members are built in declaration order, so root, config and platform must stay above events and
// context, whose initializers use them, and events above context.
struct HostCommandTable : ::testing::Test {
    HostCommandTable()
        : events(platform)
        , context { config, platform, events, { root / "config", root / "data" } }
    {
        // A run that ended before its destructor may have left a folder for the same process id.
        fs::remove_all(root);
        fs::create_directories(root);
        mirvak::register_wallpaper_commands(dispatcher, context);
        mirvak::register_oauth_commands(dispatcher, context);
    }
    ~HostCommandTable() override { fs::remove_all(root); }

    // Runs what the host posted to its main thread until `done` holds or time runs out.
    bool pump_until(const std::function<bool()>& done)
    {
        // steady_clock keeps the limit independent of changes to the system time. The tasks run on
        // this thread, so done can read what they recorded without a lock.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            platform.run_posted();
            if (done())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Counts scripts, not occurrences: a text found twice in one script still gives 1.
    std::size_t scripts_with(std::string_view text) const
    {
        return std::ranges::count_if(platform.scripts, [&](const auto& page) { return page.script.find(text) != std::string::npos; });
    }

    // The process id keeps test programs running side by side out of each other's folder.
    fs::path root { fs::temp_directory_path() / ("mirvak-host-commands-" + std::to_string(::getpid())) };
    mirvak::AppConfig config;
    FakePlatform platform;
    mirvak::Dispatcher dispatcher;
    mirvak::EventBus events;
    mirvak::PluginContext context;
};

TEST_F(HostCommandTable, CopyWallpaperAnswersThePathOfTheCopyOrATextThePageCanShow)
{
    // The content is plain text, so acceptance cannot rest on a decoded image. The upper-case
    // extension must come out as .png.
    fs::path source = root / "photo.PNG";
    std::ofstream(source) << "png bytes";

    auto copied = call(dispatcher, "copy_wallpaper", { { "sourcePath", source.string() } }, "chat");
    ASSERT_TRUE(copied.has_value()) << error_of(copied);
    ASSERT_TRUE(copied->is_string());
    fs::path copy = copied->get<std::string>();
    // The fixture creates root alone, so the host code has to make this folder itself.
    EXPECT_EQ(copy.parent_path(), root / "data" / "wallpapers");
    EXPECT_EQ(copy.extension(), ".png");
    EXPECT_TRUE(fs::is_regular_file(copy));

    // notes.txt does not exist, yet the answer is about the file type and not about a missing
    // file.
    EXPECT_EQ(error_of(call(dispatcher, "copy_wallpaper", { { "sourcePath", (root / "notes.txt").string() } })), "Wallpaper must be an image file.");
    for (const mirvak::Json& args : { mirvak::Json::object(), mirvak::Json { { "sourcePath", 7 } }, mirvak::Json { { "source_path", "a.png" } } })
        EXPECT_EQ(error_of(call(dispatcher, "copy_wallpaper", args)), "Command copy_wallpaper needs the text argument 'sourcePath'") << args.dump();
}

// The one test that uses the real port 1420, so it also shows what the user gets when an
// authorization is started twice (a sign-in window closed early, then a new sign-in): two null
// answers, no error, and the running listener hands the new redirect on once.
TEST_F(HostCommandTable, StartingTheListenerTwiceKeepsTheRunningOneWhichCapturesOnce)
{
    // Probes by binding and closes again at once so as not to hold the port itself. On Linux,
    // SO_REUSEADDR lets the bind succeed over connections left in TIME_WAIT, but not while another
    // socket listens there.
    const auto port_1420_is_free = [] {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        int enable = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
        sockaddr_in address { AF_INET, htons(1420), { htonl(INADDR_LOOPBACK) } };
        bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return free;
    };
    if (!port_1420_is_free())
        GTEST_SKIP() << "port 1420 is in use by another program";
    // FakePlatform does not fill this list itself. The two twitch-auth labels must be closed
    // later, while main and chat must stay.
    platform.open_windows = { { .label = "main" }, { .label = "twitch-auth" }, { .label = "twitch-auth-retry" }, { .label = "chat" } };

    for (int start = 0; start < 2; ++start) {
        auto answer = call(dispatcher, "start_oauth_callback_listener");
        ASSERT_TRUE(answer.has_value()) << error_of(answer);
        EXPECT_TRUE(answer->is_null());
        // The second start comes while the first listener holds the port.
        if (start == 0) {
            // The null answer is not taken as proof that the port is bound, so the second start
            // waits until the probe fails to bind.
            ASSERT_TRUE(pump_until([&] { return !port_1420_is_free(); })) << "the first listener never bound the port";
        }
    }

    // The running listener answers the redirect.
    std::string response;
    // A failed connect waits 25 ms, so 200 attempts allow about 5 s. A connection that ends
    // without data leaves response empty and is tried again.
    for (int attempt = 0; attempt < 200 && response.empty(); ++attempt) {
        // Each attempt takes a new socket, since POSIX leaves the state of a socket unspecified
        // after a failed connect.
        int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address { AF_INET, htons(1420), { htonl(INADDR_LOOPBACK) } };
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // With MSG_NOSIGNAL, sending to a connection the listener has closed returns an error;
            // without it, SIGPIPE could end the test program.
            std::string_view request = "GET /auth-callback?code=q1&scope=chat%3Aread&state=st HTTP/1.1\r\nHost: localhost:1420\r\n\r\n";
            ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[512];
            ssize_t count;
            // recv gives 0 once the listener closes the connection. No timeout is set, so a
            // listener that kept it open would block the test here.
            while ((count = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                response.append(buffer, static_cast<std::size_t>(count));
        } else {
            std::this_thread::sleep_for(25ms);
        }
        ::close(client);
    }
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;

    ASSERT_TRUE(pump_until([&] { return !platform.closed.empty(); })) << "the authorization windows were never closed";
    // The order is that of open_windows.
    EXPECT_EQ(platform.closed, (std::vector<std::string> { "twitch-auth", "twitch-auth-retry" }));
    // One script for two starts: a second hand-over would make it 2. The query must arrive
    // undecoded, with %3A still in place.
    EXPECT_EQ(scripts_with("code=q1&scope=chat%3Aread&state=st"), 1u);
    EXPECT_EQ(scripts_with("oauth-callback-error"), 0u);
    for (const auto& page : platform.scripts)
        EXPECT_EQ(page.label, "") << "host events go to every page";
}

}
