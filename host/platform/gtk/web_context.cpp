#include "platform/gtk/web_context.h"

#include "platform/gtk/page_policies.h"
#include "platform/gtk/uri_schemes.h"

namespace mirvak::gtk {

std::filesystem::path website_data_folder(const std::string& identifier)
{
    return std::filesystem::path(g_get_user_data_dir()) / identifier / "webkit";
}

std::filesystem::path website_cache_folder(const std::string& identifier)
{
    return std::filesystem::path(g_get_user_cache_dir()) / identifier / "webkit";
}

GObjectPtr<WebKitWebContext> create_web_context(const WebContextSetup& setup)
{
    // A data manager with fixed folders: the default one would be ephemeral or shared with
    // other WebKit programs, and the pages' localStorage must survive a restart.
    const std::string data_folder = website_data_folder(setup.identifier).string();
    const std::string cache_folder = website_cache_folder(setup.identifier).string();
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));

    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // No page downloads anything: the one download the application makes is the updater's own.
    refuse_downloads(context.get());

    // Web processes run inside bubblewrap: they parse remote pages (Twitch's) and must not see
    // the user's files. Set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);

    register_app_scheme(context.get(), setup.assets, setup.build);
    register_local_file_scheme(context.get(), setup.local_files_root);

    if (setup.automation == AutomationMode::On)
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
    return context;
}

}
