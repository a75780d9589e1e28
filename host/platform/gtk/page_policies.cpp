#include "platform/gtk/page_policies.h"

#include "page_rules/navigation_rules.h"
#include "page_rules/page_address.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>

namespace mirvak::gtk {

namespace {

struct PagePolicy {
    std::string opened_on;
};

// Addresses may carry an authorization code or a token in their query: the log names only the
// scheme and the host.
std::string loggable(const char* uri)
{
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return "an address that is not a web address";
    std::string shown = std::string(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "") + "://"
        + (g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
    g_uri_unref(parsed);
    return shown;
}

void open_in_browser(const char* uri)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "[host] could not open %s in the browser: %s\n", loggable(uri).c_str(), error ? error->message : "no browser");
        g_clear_error(&error);
    }
}

bool is_user_link_click(WebKitNavigationAction* action)
{
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
        && webkit_navigation_action_is_user_gesture(action);
}

// Whether a response is something to download rather than to show.
bool is_download(WebKitResponsePolicyDecision* decision)
{
    if (!webkit_response_policy_decision_is_mime_type_supported(decision))
        return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers)
        return false;
    char* disposition = nullptr;
    const bool attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr)
        && disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    const auto* policy = static_cast<const PagePolicy*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (is_download(response_decision)) {
            std::fprintf(stderr, "[host] download refused\n");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The window's own page arriving from elsewhere (a script, a refresh or a redirect led
        // it there): not shown. Only here can the window's main frame be told from the frames
        // inside its page, which may come from other sites (a sign-in's captcha).
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
        if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) && uri
            && main_frame_navigation(policy->opened_on, uri, false) != NavigationVerdict::Allow) {
            std::fprintf(stderr, "[host] the window stays on its site: %s not shown\n", loggable(uri).c_str());
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string_view target = uri ? uri : "";
    const bool clicked = is_user_link_click(action);
    const auto verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
        ? new_window_request(target, clicked)
        : main_frame_navigation(policy->opened_on, target, clicked);
    if (verdict == NavigationVerdict::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    // Our pages have no frames (their security policy allows none), so every navigation of
    // theirs is their own window's, refused before anything is asked. A remote page's frames (a
    // sign-in's captcha) may come from other sites: only a link the user clicked is taken away
    // from them here, and the window itself is held to its site when the answer arrives.
    const bool ours = origin_of(policy->opened_on) == PageOrigin::App;
    if (verdict == NavigationVerdict::OpenInBrowser) {
        open_in_browser(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (ours || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        std::fprintf(stderr, "[host] navigation to %s refused\n", loggable(uri).c_str());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* dialog, gpointer)
{
    const char* uri = webkit_web_view_get_uri(webview);
    if (origin_of(uri ? uri : "") == PageOrigin::App)
        return FALSE;
    // Handled without showing anything: an alert is dismissed, a confirmation declined, a
    // prompt answered with nothing, and a page being left is let go.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, char*, gpointer)
{
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    std::fprintf(stderr, "[host] download refused\n");
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    webkit_download_cancel(download);
}

}

void install_page_policies(WebKitWebView* webview, std::string opened_on)
{
    auto* policy = new PagePolicy { std::move(opened_on) };
    g_signal_connect_data(
        webview, "decide-policy", G_CALLBACK(on_decide_policy), policy,
        [](gpointer data, GClosure*) { delete static_cast<PagePolicy*>(data); }, GConnectFlags {});
    g_signal_connect(webview, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

void refuse_downloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}
