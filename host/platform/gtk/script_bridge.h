#pragma once
// The page → host half of the bridge: the `mirvak` script message handler of one webview and
// the bootstrap script that gives application pages their `window.__MIRVAK_HOST__`.

#include "app/dispatcher.h"

#include <webkit2/webkit2.h>

#include <string>

namespace mirvak::gtk {

inline constexpr const char* bridge_handler_name = "mirvak";

// Registers the handler on `manager` (the content manager of `webview` only) and adds
// `bootstrap_script` at document start in the top frame of application pages. Each message is
// handed to `dispatcher` as a call from window `label`; its origin is read from the webview's
// address at the moment the message arrives. `dispatcher` must outlive the webview.
void install_script_bridge(WebKitUserContentManager* manager, WebKitWebView* webview, const Dispatcher& dispatcher,
    std::string label, const std::string& bootstrap_script);

}
