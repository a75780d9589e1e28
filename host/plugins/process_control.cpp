#include "plugins/plugins.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace mirvak {

namespace {

// The arguments this process was started with, as the kernel keeps them: no need to carry
// main()'s argv through the whole program for one rarely used command.
Result<std::vector<std::string>> own_arguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file)
        return fail("The application could not read its own command line");
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < contents.size()) {
        auto end = contents.find('\0', start);
        if (end == std::string::npos)
            end = contents.size();
        arguments.emplace_back(contents.substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty())
        return fail("The application could not read its own command line");
    return arguments;
}

Result<void> restart(ExecFunction exec)
{
    auto arguments = own_arguments();
    if (!arguments)
        return std::unexpected(arguments.error());
    std::vector<char*> argv;
    for (auto& argument : *arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Whatever sits in stdio buffers would be lost with the old process image.
    std::fflush(nullptr);
    // /proc/self/exe is the freshly installed program after an update replaced the file, and
    // still this program when nothing changed. exec only returns when it failed.
    exec("/proc/self/exe", argv.data());
    return fail(std::string("The application could not restart: ") + std::strerror(errno));
}

}

void register_process_control(Dispatcher& dispatcher, PluginContext& context, ExecFunction exec)
{
    dispatcher.add("process.restart", [exec](const Caller&, const Json&, Reply reply) {
        // On success this process image is gone and the page with it; only failure answers.
        auto restarted = restart(exec);
        if (!restarted)
            reply.reject(restarted.error().message);
    });

    Platform& platform = context.platform;
    dispatcher.add("process.exit", [&platform](const Caller&, const Json& args, Reply reply) {
        auto code = optional_int_argument(args, "code");
        if (!code) {
            reply.reject(code.error().message);
            return;
        }
        // Answered before the loop winds down, so the request settles like every other one
        // instead of ending as "ended without an answer" in a page that is closing.
        platform.quit(code->value_or(0));
        reply.resolve(nullptr);
    });
}

}
