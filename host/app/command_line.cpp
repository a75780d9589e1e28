/*
 * Turns the program's arguments into one CommandLine and builds the texts that answer it. Parsing
 * goes over the arguments twice: once for help and version, then again to take the automation
 * switch or refuse the first argument it has no case for. The refusal made there is what
 * command_line_refusal later wraps with the program name and a hint. Nothing here prints or exits;
 * the caller acts on the result.
 */
#include "app/command_line.h"

#include <algorithm>

namespace mirvak {

namespace {

bool is_any_of(std::string_view argument, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), argument) != names.end();
}

}

CommandLine parse_command_line(std::span<const std::string_view> arguments, const AppConfig& config)
{
    CommandLine parsed;
    // A full pass of its own, so "--bogus --help" still gives ShowHelp. Between the two the
    // earlier wins: "-V -h" gives ShowVersion.
    for (const auto argument : arguments) {
        if (is_any_of(argument, { "--help", "-h", "-?" }))
            return CommandLine { .action = CommandLineAction::ShowHelp };
        if (is_any_of(argument, { "--version", "-V" }))
            return CommandLine { .action = CommandLineAction::ShowVersion };
    }
    for (const auto argument : arguments) {
        // Where automation is not allowed, the switch falls through and is refused like an unknown
        // option.
        if (argument == "--automation" && config.automation_allowed) {
            parsed.automation = AutomationRequest::Asked;
            continue;
        }
        // The program opens no files and takes no address: anything else is a mistake worth
        // saying so, rather than a window that silently ignores what was asked.
        const bool looks_like_option = argument.starts_with('-') && argument != "-";
        // The first bad argument ends parsing. "--automation x" is refused with automation still
        // set to Asked, so callers must look at the action first.
        parsed.action = CommandLineAction::Refuse;
        parsed.refusal = looks_like_option ? "unknown option '" + std::string(argument) + "'"
                                           : "unexpected argument '" + std::string(argument) + "'";
        return parsed;
    }
    return parsed;
}

std::string command_line_help(std::string_view program, const AppConfig& config)
{
    std::string text;
    text += "Usage: " + std::string(program) + " [OPTION...]\n";
    text += "\n";
    text += config.product_name + ": run a live Twitch channel from one window: who is in chat,\n";
    text += "moderation, chat restrictions with PANIC, stream information, raids and a live chat dock.\n";
    text += "Started without options, it opens the dashboard; on the first start a setup wizard\n";
    text += "guides the connection to Twitch.\n";
    text += "\n";
    text += "Options:\n";
    text += "  -h, --help        show this help and exit\n";
    text += "  -V, --version     show the version and exit\n";
    if (config.automation_allowed)
        text += "  --automation      let WebKitWebDriver drive the windows (test builds only)\n";
    // parse_command_line has no case for this one: left among the arguments, it would be refused
    // as unknown.
    text += "  --display=DISPLAY the X display to open the windows on (and the other GTK options)\n";
    text += "\n";
    text += "Settings, the local database and stored Twitch sign-ins live in the user's configuration\n";
    text += "and data folders and the desktop keyring; see the " + std::string(program) + "(1) manual page.\n";
    return text;
}

std::string command_line_version(const AppConfig& config)
{
    return config.product_name + " " + config.version + "\n";
}

std::string command_line_refusal(std::string_view program, const CommandLine& parsed)
{
    return std::string(program) + ": " + parsed.refusal + "\n" + "Try '" + std::string(program)
        + " --help' for the options it takes.\n";
}

}
