#pragma once
// What the program was asked to do on its command line. `--help` and `--version` are answered
// on the terminal before any window or display is touched, so they work over SSH, in scripts
// and in a package's build checks. The toolkit's own options (`--display`, `--class`, ...) are
// taken out of the arguments by the backend before they are read here.

#include "app/app_config.h"

#include <span>
#include <string>
#include <string_view>

namespace mirvak {

enum class CommandLineAction {
    Run,
    ShowHelp,
    ShowVersion,
    Refuse,    // an option this program does not know: `refusal` says which
};

enum class AutomationRequest {
    None,
    Asked,    // --automation, honoured only by builds that allow it
};

struct CommandLine {
    CommandLineAction action { CommandLineAction::Run };
    AutomationRequest automation { AutomationRequest::None };
    std::string refusal;
};

// `arguments` are the ones after the program name. `--help` and `--version` win over anything
// else on the line, as they do in other programs: asking for help never fails.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> arguments, const AppConfig& config);

// The texts printed to standard output for --help and --version, and to standard error, after
// the refusal, for an unknown option. `program` is the name the user typed (argv[0]'s file name).
[[nodiscard]] std::string command_line_help(std::string_view program, const AppConfig& config);
[[nodiscard]] std::string command_line_version(const AppConfig& config);
[[nodiscard]] std::string command_line_refusal(std::string_view program, const CommandLine& parsed);

}
