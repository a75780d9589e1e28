#include "plugins/opener/opener_plugin.h"

#include "page_rules/page_address.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace mirvak {

// Which addresses may be opened is decided in one place for every backend: is_openable_url.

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
    dispatcher.add("opener.open_url", every_window, [launcher = std::move(launcher)](const Caller&, const Json& args, Reply reply) {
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
