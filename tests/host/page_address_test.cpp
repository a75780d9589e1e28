// Which addresses a window may show and which pages count as the application's own: the line
// between pages that get the bridge and remote pages that get nothing.

#include "page_rules/page_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvak {
namespace {

// The name becomes the suffix of the generated test's name, so it has to be unique in the list and
// made of letters, digits and underscores only. The shown field is the exact text expected back,
// not a pattern.
struct AddressCase {
    const char* name;
    std::string url;
    std::optional<std::string> shown;    // nullopt: refused
};

class WindowAddressTest : public ::testing::TestWithParam<AddressCase> { };

// Runs once per row, and the row's shown value picks which branch is checked.
TEST_P(WindowAddressTest, ResolvesPagesAndWebAddressesOnly)
{
    const auto& c = GetParam();
    const auto address = window_address(c.url);
    if (c.shown) {
        // ASSERT rather than EXPECT, because the next line dereferences the result and must not
        // run when there is none.
        ASSERT_TRUE(address.has_value()) << address.error().message;
        EXPECT_EQ(*address, *c.shown);
    } else {
        // The streamed text is evaluated only when the expectation fails, which is exactly when an
        // address exists, so the dereference never touches an empty result.
        EXPECT_FALSE(address.has_value()) << "showed " << *address;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowAddressTest,
    ::testing::Values(
        AddressCase { "page", "index.html", "app://localhost/index.html" },
        AddressCase { "page_with_slash_and_query", "/chatWindow.html?popout=1#top", "app://localhost/chatWindow.html?popout=1#top" },
        AddressCase { "https_kept", "https://id.twitch.tv/oauth2/authorize?client_id=a", "https://id.twitch.tv/oauth2/authorize?client_id=a" },
        AddressCase { "http_any_case_kept", "HTTP://127.0.0.1:9000/x", "HTTP://127.0.0.1:9000/x" },
        AddressCase { "empty", "", std::nullopt },
        AddressCase { "javascript", "javascript:alert(1)", std::nullopt },
        AddressCase { "file", "file:///etc/passwd", std::nullopt },
        AddressCase { "data", "data:text/html,<script>1</script>", std::nullopt },
        AddressCase { "app_scheme_spelt_out", "app://evil/index.html", std::nullopt },
        AddressCase { "scheme_relative", "//evil.example/page", std::nullopt },
        AddressCase { "backslash", "\\\\evil.example\\page", std::nullopt },
        AddressCase { "backslash_after_scheme", "https:\\\\evil.example", std::nullopt },
        AddressCase { "web_address_without_host", "https:///etc/passwd", std::nullopt },
        AddressCase { "control_character", "https://a.example/\nx", std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageOriginTest, OnlyTheApplicationOriginIsApp)
{
    EXPECT_EQ(origin_of("app://localhost/index.html"), PageOrigin::App);
    EXPECT_EQ(origin_of("app://localhost/wizard.html?step=2"), PageOrigin::App);
    for (const char* foreign : { "", "app://localhost", "app://localhost.evil/index.html", "app://localhostx/",
             "app://evil/app://localhost/", "https://localhost/index.html", "http://app.localhost/" })
        EXPECT_EQ(origin_of(foreign), PageOrigin::Foreign) << foreign;
}

TEST(CorsAllowlistTest, CoversExactlyTheFetchedServices)
{
    BuildValues production;
    production.twitch_identity_url = "https://id.twitch.tv";
    production.twitch_helix_url = "https://api.twitch.tv/helix";
    production.twitch_eventsub_url = "wss://eventsub.wss.twitch.tv/ws";
    production.twitch_emote_url = "https://static-cdn.jtvnw.net";
    production.twitch_console_url = "https://dev.twitch.tv";
    production.service_base_url = "https://mirvak.com/mvc";
    EXPECT_EQ(cors_allowlist(production),
        (std::vector<std::string> { "https://id.twitch.tv/*", "https://api.twitch.tv/helix/*", "https://mirvak.com/mvc/*" }));
}

TEST(CorsAllowlistTest, DropsPortsWhichWebKitPatternsCannotCarry)
{
    BuildValues loopback;
    loopback.twitch_identity_url = "http://127.0.0.1:41001/";
    loopback.twitch_helix_url = "http://127.0.0.1:41001/helix";
    // An IPv6 host has colons of its own, so only the ":41002" after the closing bracket may be
    // cut.
    loopback.service_base_url = "http://[::1]:41002/mvc";
    EXPECT_EQ(cors_allowlist(loopback),
        (std::vector<std::string> { "http://127.0.0.1/*", "http://127.0.0.1/helix/*", "http://[::1]/mvc/*" }));
}

// What the pages may load, run and reach, as the window enforces it: scripts only from our own
// origin and our own inline scripts, no frames at all, fetch and WebSocket only to the build's
// Twitch and service addresses.
TEST(PageSecurityPolicyTest, AllowsOurScriptsAndAddressesAndNoFrames)
{
    BuildValues build;
    build.twitch_identity_url = "https://id.twitch.tv";
    build.twitch_helix_url = "https://api.twitch.tv/helix";
    build.twitch_eventsub_url = "wss://eventsub.wss.twitch.tv/ws";
    build.twitch_emote_url = "http://127.0.0.1:17405/emotes";
    build.service_base_url = "http://127.0.0.1:17404/mvc";
    // Three scripts of different kinds: an inline one with newlines, one loaded through src, and
    // an inline one with its tag in capitals. Only the two inline bodies get a hash, taken over
    // the exact text between the tags, whitespace included; the src one is covered by 'self'.
    const std::string html = "<head><script>\n  paint();\n</script><script type=\"module\" src=\"/assets/a.js\"></script>"
                             "<SCRIPT>x()</SCRIPT></head>";

    const std::string policy = page_security_policy(build, html);
    // Returns one directive from its name up to the next semicolon, or to the end for the last
    // one. The added space keeps a name from matching a longer one that starts with it. EXPECT is
    // used because ASSERT cannot appear in a lambda that returns a value.
    auto directive = [&](std::string_view name) {
        const auto start = policy.find(std::string(name) + " ");
        EXPECT_NE(start, std::string::npos) << name;
        const auto end = policy.find(';', start);
        return policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    // sha256 of "\n  paint();\n" and of "x()", Base64.
    EXPECT_EQ(directive("script-src"),
        "script-src 'self' app://localhost 'sha256-VZcnJh5czfs7brzk/5OzvveY+ipAveKJh/ljBdqVARA=' "
        "'sha256-D6IGS8VMvCoyaR/l0h9tERrBTATY01CoPS7l6xDv0kI='");
    // Paths are cut but ports stay, unlike in the CORS patterns: the Helix address loses "/helix",
    // while the service keeps ":17404". The emote address is absent, as it is only needed for
    // images.
    EXPECT_EQ(directive("connect-src"),
        "connect-src 'self' app://localhost https://id.twitch.tv https://api.twitch.tv wss://eventsub.wss.twitch.tv "
        "http://127.0.0.1:17404");
    EXPECT_EQ(directive("frame-src"), "frame-src 'none'");
    EXPECT_EQ(directive("object-src"), "object-src 'none'");
    EXPECT_EQ(directive("default-src"), "default-src 'self' app://localhost");
    // The "https:" source does not cover plain http, so the two loopback addresses have to be
    // listed by origin.
    EXPECT_EQ(directive("img-src"), "img-src 'self' app://localhost data: blob: asset: https: http://127.0.0.1:17405 http://127.0.0.1:17404");
}

}
}
