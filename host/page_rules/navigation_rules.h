#pragma once
// Where a window's main frame may go, decided the same way by every backend:
//
// - A window or pane on our pages stays on our pages.
// - A window or pane opened on a remote site (Twitch's sign-in, the developer console) stays
//   on that site: the same host, or the same registrable domain (id.twitch.tv and
//   dev.twitch.tv are both twitch.tv); the sign-in window may also reach the loopback address
//   the authorization redirects to.
// - A link the user clicked that leads elsewhere opens in the system browser instead; anything
//   else that leads elsewhere (a script, a refresh, a redirect) is refused.
// - No page opens a window of its own; a link the user clicked that asks for one opens in the
//   system browser.

#include <string_view>

namespace mirvak {

enum class NavigationVerdict {
    Allow,
    OpenInBrowser,
    Refuse,
};

// `opened_on`: the address the window or pane was created with; `target`: where its main frame
// is about to go; `user_clicked_link`: the navigation is a link the user clicked.
[[nodiscard]] NavigationVerdict main_frame_navigation(std::string_view opened_on, std::string_view target, bool user_clicked_link);

// A request for a new window (target="_blank", window.open) from any page.
[[nodiscard]] NavigationVerdict new_window_request(std::string_view target, bool user_clicked_link);

// Two hosts of one site: equal, or with the same registrable domain ("id.twitch.tv" and
// "www.twitch.tv"). Addresses and names without a public suffix (127.0.0.1, localhost) only
// match themselves.
[[nodiscard]] bool same_site(std::string_view host, std::string_view other_host);

}
