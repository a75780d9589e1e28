#pragma once
// What no page may do in our windows, whatever it is: start a download, lead a window away
// from the site it was opened for, open windows of its own, or raise the browser's dialogs
// over ours (remote pages). The rules themselves are page_rules/navigation_rules.h; this applies
// them to WebKitGTK's signals.

#include <webkit2/webkit2.h>

#include <string>

namespace mirvak::gtk {

// For one web view, opened on `opened_on` (our page or a remote address).
void install_page_policies(WebKitWebView* webview, std::string opened_on);

// For every web view of the context: a download WebKit starts anyway (a link with the download
// attribute) is cancelled before it has a file to write.
void refuse_downloads(WebKitWebContext* context);

}
