/*
 * Tests how command-line arguments become a decision to run, show help, show the version or
 * refuse, and the texts printed for each outcome. The table feeds argument lists through
 * parse_command_line and compares all three parts of the result. The last test checks the version,
 * help and refusal texts, switching automation on partway through.
 */
#include "app/app_config.h"
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirvak {
namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string_view> arguments;
    bool automation_allowed;
    CommandLineAction action;
    AutomationRequest automation;
    // Empty when nothing is refused; otherwise the bare reason, without the program name that
    // command_line_refusal puts in front.
    const char* refusal;
};

class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase> { };

TEST_P(CommandLineParsing, Decides)
{
    const auto& row = GetParam();
    // Starts from the real configuration and overrides only the automation switch, so the outcome
    // does not depend on how the tests were built.
    auto config = make_app_config();
    config.automation_allowed = row.automation_allowed;
    const auto parsed = parse_command_line(row.arguments, config);
    EXPECT_EQ(parsed.action, row.action);
    EXPECT_EQ(parsed.automation, row.automation);
    EXPECT_EQ(parsed.refusal, row.refusal);
}

using enum CommandLineAction;
using enum AutomationRequest;

// A help or version option wins even after an unknown one, so an error found early must not end
// the parsing. A lone "-" is treated as a stray argument, not as an option.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineParsing,
    ::testing::Values(CommandLineCase { "Nothing", {}, false, Run, None, "" },
        CommandLineCase { "Help", { "--help" }, false, ShowHelp, None, "" },
        CommandLineCase { "ShortHelp", { "-h" }, false, ShowHelp, None, "" },
        CommandLineCase { "Version", { "--version" }, false, ShowVersion, None, "" },
        CommandLineCase { "ShortVersion", { "-V" }, false, ShowVersion, None, "" },
        // Asking for help never fails, whatever else is on the line.
        CommandLineCase { "HelpAfterUnknown", { "--bogus", "--help" }, false, ShowHelp, None, "" },
        CommandLineCase { "VersionAfterUnknown", { "--frobnicate", "--version" }, false, ShowVersion, None, "" },
        CommandLineCase { "AutomationInTestBuild", { "--automation" }, true, Run, Asked, "" },
        // A release build has no automation: the option is as unknown as any other.
        CommandLineCase { "AutomationInRelease", { "--automation" }, false, Refuse, None, "unknown option '--automation'" },
        CommandLineCase { "UnknownOption", { "--verbose" }, false, Refuse, None, "unknown option '--verbose'" },
        CommandLineCase { "OptionsAreCaseSensitive", { "--Help" }, false, Refuse, None, "unknown option '--Help'" },
        CommandLineCase { "StrayArgument", { "channel.txt" }, false, Refuse, None, "unexpected argument 'channel.txt'" },
        CommandLineCase { "LoneDash", { "-" }, false, Refuse, None, "unexpected argument '-'" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, TextsNameTheProgramVersionAndOptions)
{
    auto config = make_app_config();
    // Set explicitly, because the help text lists the automation option only when it is allowed.
    config.automation_allowed = false;
    EXPECT_EQ(command_line_version(config), config.product_name + " " + config.version + "\n");

    const auto help = command_line_help("mirvak-desktop", config);
    EXPECT_TRUE(help.starts_with("Usage: mirvak-desktop [OPTION...]\n")) << help;
    EXPECT_NE(help.find("--version"), std::string::npos);
    // Offering the option in help while the parser refuses it would contradict the
    // "AutomationInRelease" case.
    EXPECT_EQ(help.find("--automation"), std::string::npos) << "a release build offers no automation";
    config.automation_allowed = true;
    // The same call with the switch on shows that the absence above comes from the setting.
    EXPECT_NE(command_line_help("mirvak-desktop", config).find("--automation"), std::string::npos);

    // Automation is allowed by now, yet "--x" is still refused. The full text adds the program
    // name, a hint about --help and a final newline.
    const auto refusal = command_line_refusal("mirvak-desktop", parse_command_line(std::vector<std::string_view> { "--x" }, config));
    EXPECT_EQ(refusal, "mirvak-desktop: unknown option '--x'\nTry 'mirvak-desktop --help' for the options it takes.\n");
}

}
}
