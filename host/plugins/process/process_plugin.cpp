#include "plugins/process/process_plugin.h"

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

}

Result<void> restart_if_requested(const RestartPlan& plan, ExecFunction exec)
{
    if (!plan.requested())
        return {};
    MIRVAK_TRY_ASSIGN(auto arguments, own_arguments());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Whatever sits in stdio buffers would be lost with the old process image.
    std::fflush(nullptr);
    // After an update, the installation's launcher path leads to the new version; the running
    // file (/proc/self/exe) is the old one. exec only returns when it failed.
    const auto program = plan.program().value_or("/proc/self/exe");
    exec(program.c_str(), argv.data());
    return fail("The application could not restart " + program.string() + ": " + std::strerror(errno));
}

void register_process_control(Dispatcher& dispatcher, PluginContext& context)
{
    Platform& platform = context.platform;
    RestartPlan* plan = context.restart;
    dispatcher.add("process.restart", main_window_only, [&platform, plan](const Caller&, const Json&, Reply reply) {
        if (!plan) {
            reply.reject("The application cannot restart itself in this build");
            return;
        }
        // The loop ends the way a quit does, windows first; main() starts the program again.
        plan->request();
        platform.quit(0);
        reply.resolve(nullptr);
    });

    dispatcher.add("process.exit", main_window_only, [&platform](const Caller&, const Json& args, Reply reply) {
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
