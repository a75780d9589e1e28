#include "platform/gtk/automation.h"

#include "platform/gtk/gobject_ptr.h"

#include <array>
#include <charconv>
#include <string_view>
#include <system_error>

namespace mirvak::gtk {

namespace {

using ApplicationInfoPtr = BoxedPtr<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

// "major.minor.micro" as three numbers; reading stops at the first part that is not one (a
// "-beta" suffix, a missing part), and the parts from there on stay 0.
std::array<unsigned, 3> version_parts(std::string_view version)
{
    std::array<unsigned, 3> parts {};
    const char* at = version.data();
    const char* const end = version.data() + version.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.')
                break;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc {})
            break;
        at = next;
    }
    return parts;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data)
{
    // WebDriver asks for a browsing context to drive; ours is the window the app already has.
    return static_cast<AutomationTarget*>(data)->main_webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto& target = *static_cast<AutomationTarget*>(data);
    auto info = ApplicationInfoPtr::adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), target.application_name.c_str());
    const auto [major, minor, micro] = version_parts(target.application_version);
    webkit_application_info_set_version(info.get(), major, minor, micro);
    webkit_automation_session_set_application_info(session, info.get());

    // The target lives as long as the context, which outlives every session.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}

void connect_automation(WebKitWebContext* context, AutomationTarget target)
{
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started),
        new AutomationTarget(std::move(target)),
        [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); }, GConnectFlags {});
}

}
