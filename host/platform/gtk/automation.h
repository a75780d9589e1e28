#pragma once
// WebDriver support for test builds: when WebKitWebDriver starts a session, it is handed the
// main window's webview, and every window the pages open afterwards shows up as one of the
// session's windows.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace mirvak::gtk {

struct AutomationTarget {
    std::string application_name;
    std::string application_version;
    // The webview a new session drives; null when the main window is gone.
    std::function<WebKitWebView*()> main_webview;
};

// Call only when automation is allowed on `context`.
void connect_automation(WebKitWebContext* context, AutomationTarget target);

}
