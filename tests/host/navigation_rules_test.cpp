/*
 * Checks whether a navigation is allowed, refused or handed to the user's browser. A table of
 * rows, with the current page, the target and whether the user clicked, runs through one
 * parameterized test that compares the verdict of main_frame_navigation. Two plain tests cover the
 * neighbouring decisions: requests for a new window, and whether two hosts belong to one site. The
 * cases share no state and need no order.
 */
#include "page_rules/navigation_rules.h"

#include <gtest/gtest.h>

namespace mirvak {
namespace {

// The name becomes the end of the generated test's name, so it may hold letters, digits and
// underscores and must differ from row to row.
struct NavigationCase {
    const char* name;
    const char* opened_on;
    const char* target;
    bool clicked;
    NavigationVerdict verdict;
};

class MainFrameNavigation : public ::testing::TestWithParam<NavigationCase> { };

TEST_P(MainFrameNavigation, Decides)
{
    const auto& row = GetParam();
    EXPECT_EQ(main_frame_navigation(row.opened_on, row.target, row.clicked), row.verdict) << row.opened_on << " -> " << row.target;
}

using enum NavigationVerdict;

// Many rows differ from a neighbour in the one thing that decides. From our page an https target
// is refused when scripted and opened in the browser when clicked, while file: and javascript:
// targets stay refused even on a click. The sign-in page may go to localhost on port 1420 but not
// on 8080.
INSTANTIATE_TEST_SUITE_P(Navigation, MainFrameNavigation,
    ::testing::Values(NavigationCase { "OurPageToOurPage", "app://localhost/index.html", "app://localhost/chatWindow.html", false, Allow },
        NavigationCase { "OurPageRefreshedElsewhere", "app://localhost/index.html", "https://attacker.example/", false, Refuse },
        NavigationCase { "OurPageLinkClicked", "app://localhost/index.html", "https://www.twitch.tv/streamer", true, OpenInBrowser },
        NavigationCase { "OurPageToAFile", "app://localhost/index.html", "file:///etc/passwd", true, Refuse },
        NavigationCase { "OurPageToScript", "app://localhost/index.html", "javascript:alert(1)", true, Refuse },
        NavigationCase { "ConsoleWithinTwitch", "https://dev.twitch.tv/console", "https://id.twitch.tv/oauth2/authorize", false, Allow },
        NavigationCase { "ConsoleToTwitchLogin", "https://dev.twitch.tv/console", "https://www.twitch.tv/login", false, Allow },
        NavigationCase { "ConsoleScriptedElsewhere", "https://dev.twitch.tv/console", "https://twitch.tv.attacker.example/", false, Refuse },
        NavigationCase { "ConsoleLinkElsewhere", "https://dev.twitch.tv/console", "https://help.example.org/", true, OpenInBrowser },
        NavigationCase { "RemoteIntoOurPages", "https://dev.twitch.tv/console", "app://localhost/index.html", true, Refuse },
        NavigationCase { "SignInToTheLoopbackRedirect", "https://id.twitch.tv/oauth2/authorize?x=1", "http://localhost:1420/auth-callback?code=c", false, Allow },
        NavigationCase { "SignInToAnotherLoopbackPort", "https://id.twitch.tv/oauth2/authorize?x=1", "http://localhost:8080/", false, Refuse },
        NavigationCase { "LoopbackSiteSameHost", "http://127.0.0.1:17401/console", "http://127.0.0.1:17401/oauth2/authorize", false, Allow },
        NavigationCase { "LoopbackSiteOtherName", "http://127.0.0.1:17401/console", "http://localhost:17401/", false, Refuse },
        NavigationCase { "Blank", "https://dev.twitch.tv/console", "about:blank", false, Allow }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Navigation, NewWindowsOpenOnlyInTheBrowserAndOnlyOnAClick)
{
    EXPECT_EQ(new_window_request("https://www.twitch.tv/", true), OpenInBrowser);
    EXPECT_EQ(new_window_request("https://www.twitch.tv/", false), Refuse);
    // A click is not enough by itself: our own pages are not handed to the browser.
    EXPECT_EQ(new_window_request("app://localhost/index.html", true), Refuse);
}

TEST(Navigation, SameSiteMeansOneRegistrableDomain)
{
    EXPECT_TRUE(same_site("id.twitch.tv", "www.twitch.tv"));
    EXPECT_TRUE(same_site("twitch.tv", "dev.twitch.tv"));
    EXPECT_FALSE(same_site("twitch.tv", "twitch.tv.example.org"));
    // Different owners under one public suffix.
    EXPECT_FALSE(same_site("alice.github.io", "bob.github.io"));
    EXPECT_TRUE(same_site("127.0.0.1", "127.0.0.1"));
    // Numeric addresses have no parent domain to share, so the whole address has to match.
    EXPECT_FALSE(same_site("127.0.0.1", "127.0.0.2"));
    // Two empty hosts are equal as text, yet they name no site.
    EXPECT_FALSE(same_site("", ""));
}

}
}
