#pragma once
// The one WebKit context every window shares: the persistent website data (localStorage,
// IndexedDB, cookies) under the user's data and cache folders, the app:// and asset:// schemes,
// the process sandbox and, in test builds started for it, WebDriver automation.

#include "app/app_config.h"
#include "app/asset_store.h"
#include "platform/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace mirvak::gtk {

enum class AutomationMode {
    Off,
    On,    // only in builds that allow it and when started with --automation
};

struct WebContextSetup {
    std::string identifier;                    // names the data and cache folders
    const AssetStore& assets;                  // must outlive the context
    BuildValues build;                         // the addresses the pages' security policy lets through
    std::filesystem::path local_files_root;    // the only folder asset:// serves from
    AutomationMode automation { AutomationMode::Off };
};

GObjectPtr<WebKitWebContext> create_web_context(const WebContextSetup& setup);

// $XDG_DATA_HOME/<identifier>/webkit and $XDG_CACHE_HOME/<identifier>/webkit.
std::filesystem::path website_data_folder(const std::string& identifier);
std::filesystem::path website_cache_folder(const std::string& identifier);

}
