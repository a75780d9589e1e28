#pragma once
// Where pages live and who counts as one of ours. The application's pages are served on one
// fixed origin; localStorage and BroadcastChannel are kept per origin, so changing it would
// lose every user's stored data. Platform-free so every backend answers these the same way.

#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirvak {

inline constexpr std::string_view app_origin = "app://localhost";
inline constexpr std::string_view app_page_prefix = "app://localhost/";
inline constexpr std::string_view app_scheme = "app";

// App only for addresses on the application's own origin; everything else (Twitch's pages,
// the developer console, an error page, no address yet) is Foreign.
PageOrigin origin_of(std::string_view address);

// The address a window shows: a page path ("index.html", "/chatWindow.html?x=1") becomes an
// address on the application origin, an absolute http(s) address is kept; anything else
// (javascript:, file:, data:, other schemes) is refused.
[[nodiscard]] Result<std::string> window_address(std::string_view url);

// URL patterns ("<base>/*") for the addresses the pages fetch from: Twitch's identity service
// and Helix API, and the product service. WebKit skips its CORS check for exactly these, so a
// server that sends no CORS headers still answers our pages; nothing wider is let through.
// WebKit's patterns cannot name a port, so a base with a port yields a pattern without it.
std::vector<std::string> cors_allowlist(const BuildValues& build);

// The Content-Security-Policy of an application page whose markup is `html`. Scripts only from
// our own origin (and the page's own inline scripts, by hash), no frames, plug-ins or forms;
// fetch and WebSocket only to the build's Twitch and service addresses; images also from
// Twitch (https), data:/blob: and the local-file scheme. A frame or script of another origin
// inside one of our pages would otherwise share the page's world.
std::string page_security_policy(const BuildValues& build, std::string_view html);

// "scheme://host[:port]" of an absolute address; empty when it has none.
std::string address_origin(std::string_view address);

// Addresses a page may ask the desktop to open: http(s) with a host, or mailto without any
// parameter that could attach a file (only to, cc, bcc, subject, body and in-reply-to pass).
// file:, javascript:, custom URL handlers and bare paths could make the desktop run or open
// local things on a page's word.
bool is_openable_url(std::string_view url);

}
