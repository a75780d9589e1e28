/*
 * Checks which window may call which command, from the pattern match on a single label up to the
 * grants the plug-ins really register. registered_grants fills a Dispatcher through
 * register_all_plugins on a fake platform and returns a map from command name to label pattern.
 * The CommandTable tests compare that map with a page source and a document that read_source_file
 * loads from the source tree, or run its patterns against sample labels. A command that is added,
 * renamed or granted differently therefore fails here until both texts follow.
 */
#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "app/permissions.h"
#include "host_test_support.h"
#include "plugins/all_plugins.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace mirvak {
namespace {

struct LabelCase {
    const char* pattern;
    const char* label;
    bool matches;
};

class LabelPattern : public ::testing::TestWithParam<LabelCase> { };

TEST_P(LabelPattern, Matches)
{
    const auto& row = GetParam();
    EXPECT_EQ(label_matches(row.pattern, row.label), row.matches) << row.pattern << " vs " << row.label;
}

// A star at the end accepts any remainder, even none, so `chat*` takes "chat" as well as
// "chat-window". The match starts at the label's first character, which is why "my-chat" fails.
// Without a star the whole label must be equal, including its case.
INSTANTIATE_TEST_SUITE_P(Permissions, LabelPattern,
    ::testing::Values(LabelCase { "*", "main", true },
        LabelCase { "*", "twitch-auth", true },
        LabelCase { "main", "main", true },
        LabelCase { "main", "main2", false },
        LabelCase { "main", "Main", false },
        LabelCase { "main", "", false },
        LabelCase { "chat*", "chat-window", true },
        LabelCase { "chat*", "chat", true },
        LabelCase { "chat*", "cha", false },
        LabelCase { "chat*", "my-chat", false }));

TEST(Permissions, CommandNamesAreComparedWhole)
{
    Dispatcher dispatcher;
    // The handler is needed only to register a command; allows() is asked about grants here and no
    // command is dispatched.
    auto answer = [](const Caller&, const Json&, Reply reply) { reply.resolve(nullptr); };
    dispatcher.add("window.create", every_window, answer);
    dispatcher.add("process.exit", main_window_only, answer);
    EXPECT_TRUE(dispatcher.allows("wizard", "window.create"));
    EXPECT_FALSE(dispatcher.allows("wizard", "window.creat"));
    EXPECT_FALSE(dispatcher.allows("wizard", "Window.create"));
    EXPECT_TRUE(dispatcher.allows("main", "process.exit"));
    // "main2" begins with "main", so a grant compared as a prefix would wrongly pass here.
    EXPECT_FALSE(dispatcher.allows("main2", "process.exit"));
    // A name nobody registered is allowed nowhere.
    EXPECT_FALSE(Dispatcher().allows("main", "app.info"));
}

TEST(AppConfig, DescribesTheProductAndItsMainWindow)
{
    auto config = make_app_config();
    EXPECT_EQ(config.product_name, "Mirvak Desktop");
    EXPECT_EQ(config.version, "1.1.7");
    EXPECT_EQ(config.identifier, "com.mirvak.local");

    const auto& window = config.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Mirvak Desktop Dashboard");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(1080, 860));
    // A minimum width is left unset while a minimum height is given, so the two limits are
    // independent of each other.
    EXPECT_EQ(window.min_width, std::nullopt);
    EXPECT_EQ(window.min_height, 720);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.visible);

    // The double-braced words are expected literally: the configuration carries them as
    // placeholders and does not fill them in.
    EXPECT_EQ(config.updater.endpoint,
        config.build.service_base_url
            + "/checkDesktopUpdate.php?target={{target}}&arch={{arch}}&current_version={{current_version}}");
    EXPECT_EQ(config.updater.public_key, config.build.update_public_key);
    EXPECT_EQ(config.updater.install_mode, "passive");
    // The endpoint check above builds its expected text from this same value, so it would still
    // pass if the base were empty. This line rules that out.
    EXPECT_FALSE(config.build.service_base_url.empty());
}

// The one source of the command names and their grants is the plug-ins' own registration. The
// pages' list of names (pages/shell/hostCommands.ts, which types every page call) and the command
// table of docs/bridge.md are checked against it, so a name written differently in any of them,
// a command no page can call or a grant the contract does not state fails here.
std::string read_source_file(const std::filesystem::path& relative)
{
    // The path starts at the source folder set by the build, so the result does not depend on the
    // directory the tests run from.
    std::ifstream file(std::filesystem::path(MIRVAK_SOURCE_DIR) / relative);
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. An
    // unreadable file gives empty text, and the calling test then fails on its own checks too.
    EXPECT_TRUE(file) << relative << " cannot be read";
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::map<std::string, std::string> registered_grants()
{
    auto config = make_app_config();
    testing::FakePlatform platform;
    EventBus events(platform);
    PluginContext context { config, platform, events, AppPaths { "/tmp/config", "/tmp/data" } };
    Dispatcher dispatcher;
    register_all_plugins(dispatcher, context);
    // The map owns its strings, so the result stays valid after the dispatcher and the other
    // locals are destroyed on return.
    std::map<std::string, std::string> grants;
    for (const auto& command : dispatcher.grants())
        grants.emplace(command.name, command.granted_to);
    return grants;
}

TEST(CommandTable, ThePagesNameExactlyTheRegisteredCommands)
{
    const std::string source = read_source_file("pages/shell/hostCommands.ts");
    // The slice begins at this marker, which contains no quotes, so the quoted words found in it
    // are the list's entries. If the marker is missing, the second search starts from npos and
    // finds nothing either, and the assertions stop the test before substr.
    const auto list_start = source.find("hostCommands = [");
    const auto list_end = source.find("] as const", list_start);
    ASSERT_NE(list_start, std::string::npos);
    ASSERT_NE(list_end, std::string::npos);
    const std::string list = source.substr(list_start, list_end - list_start);

    std::set<std::string> named;
    // The raw string needs the delimiter `re` because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const std::regex quoted(R"re("([^"]+)")re");
    for (auto match = std::sregex_iterator(list.begin(), list.end(), quoted); match != std::sregex_iterator(); ++match)
        EXPECT_TRUE(named.insert((*match)[1]).second) << (*match)[1] << " is listed twice";

    std::set<std::string> registered;
    for (const auto& [name, granted_to] : registered_grants())
        registered.insert(name);
    // Comparing sets ignores the order of the page's list but fails on a missing name as well as
    // on a surplus one.
    EXPECT_EQ(named, registered);
}

TEST(CommandTable, TheBridgeContractStatesEveryCommandWithItsGrant)
{
    // Rows of the command table: "| `name` | … | every window |", several names in one row
    // written "`sql.load` / `sql.select` / …".
    const std::string contract = read_source_file("docs/bridge.md");
    std::map<std::string, std::string> documented;
    std::istringstream lines(contract);
    const std::regex backticked("`([a-z_.]+)`");
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("| `"))
            continue;
        // The search starts one character before the row's closing bar, so it finds the bar that
        // opens the last cell. In "| `app.info` | x | every window |", 33 characters long, it
        // starts at index 31 and stops at 17, while the first cell ends at 12. The check above
        // guarantees at least three characters, so the subtraction cannot wrap around.
        const auto last_cell = line.rfind('|', line.size() - 2);
        const auto first_cell_end = line.find(" | ");
        if (last_cell == std::string::npos || first_cell_end == std::string::npos)
            continue;
        std::string granted = line.substr(last_cell + 1);
        granted.erase(0, granted.find_first_not_of(' '));
        // Strips the closing bar together with the blanks, turning " every window |" into "every
        // window". A blank cell becomes empty and is skipped below.
        granted.erase(granted.find_last_not_of(" |") + 1);
        std::string pattern;
        if (granted == "every window")
            pattern = std::string(every_window);
        else if (granted == "`main` only")
            pattern = std::string(main_window_only);
        else
            continue;    // a table of another kind (the SQL plug-in's arguments)
        const std::string first_cell = line.substr(0, first_cell_end);
        // Each name in the first cell gets the row's grant, so a row listing several commands adds
        // several entries.
        for (auto match = std::sregex_iterator(first_cell.begin(), first_cell.end(), backticked);
             match != std::sregex_iterator(); ++match)
            EXPECT_TRUE(documented.emplace((*match)[1], pattern).second) << (*match)[1] << " is documented twice";
    }
    // Equality covers names and patterns in both directions: an undocumented command fails just
    // like a documented one that is not registered.
    EXPECT_EQ(documented, registered_grants());
}

// Which labels the real grants let in: the dashboard alone holds restarting, quitting and the
// updater; every other window (the chat window, the wizard, a sign-in window) holds the rest.
TEST(CommandTable, OnlyTheDashboardMayRestartQuitOrUpdate)
{
    for (const auto& [name, granted_to] : registered_grants()) {
        // The expectation comes from the name's prefix alone, so a new command under either prefix
        // must be granted to the dashboard only, and a new one elsewhere to the other windows too.
        const bool dashboard_only = name.starts_with("process.") || name.starts_with("updater.");
        EXPECT_TRUE(label_matches(granted_to, "main")) << name;
        for (auto other : { "chat-window", "wizard", "twitch-auth", "main2" })
            EXPECT_EQ(label_matches(granted_to, other), !dashboard_only) << name << " in " << other;
    }
}

}
}
