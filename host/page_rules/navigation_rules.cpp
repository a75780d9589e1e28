/*
 * Decides whether a main frame may load an address, hand it to the system browser or go nowhere.
 * The address the window was opened on picks the rule: app pages may reach app pages, web pages
 * may reach their own site or the authorization redirect. What neither rule allows falls through
 * to one shared answer, which new-window requests get directly. No state is kept between calls.
 */
#include "page_rules/navigation_rules.h"

#include "page_rules/page_address.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

namespace mirvak {

namespace {

struct WebAddress {
    std::string scheme;
    std::string host;
    int port { -1 };
};

std::optional<WebAddress> web_address(std::string_view text)
{
    GUri* uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return std::nullopt;
    WebAddress address;
    // GLib may return null for a missing part, and its strings belong to the parsed address, so
    // they are copied before it is released.
    address.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    address.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    address.port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if ((address.scheme != "http" && address.scheme != "https") || address.host.empty())
        return std::nullopt;
    return address;
}

// The loopback listener the authorization redirects to (http://localhost:1420/auth-callback).
bool is_authorization_redirect(const WebAddress& target)
{
    return target.scheme == "http" && target.port == 1420 && (target.host == "localhost" || target.host == "127.0.0.1");
}

// The browser needs both a click and an http or https address with a host; a clicked mailto: link
// is therefore refused.
NavigationVerdict elsewhere(std::string_view target, bool user_clicked_link)
{
    return user_clicked_link && web_address(target) ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
}

}

bool same_site(std::string_view host, std::string_view other_host)
{
    if (host.empty() || other_host.empty())
        return false;
    if (host == other_host)
        return true;
    // The base domain is a pointer into the name it was asked about, so the names stay alive.
    const std::string name(host);
    const std::string other_name(other_host);
    const char* base = soup_tld_get_base_domain(name.c_str(), nullptr);
    const char* other_base = soup_tld_get_base_domain(other_name.c_str(), nullptr);
    // A null base means the name has no registrable domain, as with an IP address; two such names
    // that differ are not one site.
    return base && other_base && std::string_view(base) == std::string_view(other_base);
}

NavigationVerdict main_frame_navigation(std::string_view opened_on, std::string_view target, bool user_clicked_link)
{
    // Has to come first: about:blank is neither an app page nor a web address, so the rules below
    // would refuse it.
    if (target == "about:blank")
        return NavigationVerdict::Allow;
    if (origin_of(opened_on) == PageOrigin::App) {
        if (origin_of(target) == PageOrigin::App)
            return NavigationVerdict::Allow;
        return elsewhere(target, user_clicked_link);
    }
    const auto start = web_address(opened_on);
    const auto next = web_address(target);
    if (start && next && (same_site(start->host, next->host) || is_authorization_redirect(*next)))
        return NavigationVerdict::Allow;
    return elsewhere(target, user_clicked_link);
}

NavigationVerdict new_window_request(std::string_view target, bool user_clicked_link)
{
    return elsewhere(target, user_clicked_link);
}

}
