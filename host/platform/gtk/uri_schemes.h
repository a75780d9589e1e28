#pragma once
// The two schemes the webviews load besides the web: app:// carries the embedded pages,
// asset:// the user's imported wallpaper images.

#include "app/app_config.h"
#include "app/asset_store.h"

#include <webkit2/webkit2.h>

#include <filesystem>

namespace mirvak::gtk {

// Serves the embedded pages on app://localhost/…, each page with the content security policy
// of the build's addresses; `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetStore& assets, const BuildValues& build);

// Serves files below `root` (and nothing else) on asset://localhost/<percent-encoded path>.
void register_local_file_scheme(WebKitWebContext* context, std::filesystem::path root);

}
