#include "plugins/plugins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace mirvak {

namespace {

std::string lowercase_scheme(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string scheme(url.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

}

// Only addresses a browser or mail program opens: file:, javascript:, custom URL handlers and
// bare paths could make the desktop run or open local things on a page's word.
bool is_openable_url(std::string_view url)
{
    if (std::ranges::any_of(url, [](unsigned char c) { return std::iscntrl(c) || c == ' '; }))
        return false;
    std::string scheme = lowercase_scheme(url);
    std::string_view rest = url.substr(std::min(url.size(), scheme.size() + 1));
    if (scheme == "http" || scheme == "https")
        return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
    if (scheme == "mailto")
        return !rest.empty();
    return false;
}

Result<void> launch_with_xdg_open(const std::string& url)
{
    // Argument vector, never a shell: the address reaches xdg-open as one argument whatever it
    // contains.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t child = 0;
    int failed = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    if (failed != 0)
        return fail(std::string("The address could not be opened: ") + std::strerror(failed));
    // xdg-open may wait for the browser on some desktops; reap it off the main thread so the
    // window never stalls and no zombie is left behind.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return {};
}

void register_opener(Dispatcher& dispatcher, UrlLauncher launcher)
{
    dispatcher.add("opener.open_url", [launcher = std::move(launcher)](const Caller&, const Json& args, Reply reply) {
        auto url = string_argument(args, "url");
        if (!url) {
            reply.reject(url.error().message);
            return;
        }
        if (!is_openable_url(*url)) {
            reply.reject("Only web and mail addresses can be opened");
            return;
        }
        auto launched = launcher(*url);
        if (!launched) {
            reply.reject(launched.error().message);
            return;
        }
        reply.resolve(nullptr);
    });
}

}
