#pragma once
// The GTK 3 + WebKitGTK backend: one GtkWindow per label, each holding one WebKitWebView with
// the same label, all sharing one web context. Application pages get the bridge and the CORS
// allow-list; remote pages (Twitch's authorization page, the developer console) get neither.

#include "app/app_config.h"
#include "app/asset_store.h"
#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "app/platform.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/web_context.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvak::gtk {

struct GtkPlatformSetup {
    const AppConfig& config;
    const AssetStore& assets;
    const Dispatcher& dispatcher;              // answers the pages' calls; may gain commands later
    std::filesystem::path local_files_root;    // what asset:// may serve: the wallpapers folder
    AutomationMode automation { AutomationMode::Off };
    // Windows whose label starts with this keep nothing on disk (no cache, no cookies); the
    // application names its sign-in windows' prefix here. Empty: every window keeps its data.
    std::string ephemeral_label_prefix;
};

class GtkPlatform final : public Platform {
public:
    // gtk_init must have run. Everything in `setup` must outlive the platform.
    explicit GtkPlatform(const GtkPlatformSetup& setup);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    Result<void> create_window(const WindowOptions& options) override;
    Result<void> close_window(std::string_view label) override;
    std::vector<WindowInfo> windows() const override;
    Result<void> set_window_size(std::string_view label, int width, int height) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> create_child_webview(const ChildWebviewOptions& options) override;
    Result<void> close_child_webview(std::string_view label) override;
    void run_in_pages(std::string_view label, const std::string& script) override;
    void open_file_dialog(std::string_view parent_label, const FileDialogOptions& options, FileDialogAnswer answer) override;
    void post(std::function<void()> task) override;
    void quit(int exit_code) override;
    // SIGTERM, SIGINT and SIGHUP close the windows and end the loop like quit(0).
    void quit_on_termination_signals();

    // Runs the GTK main loop until quit() or until the last window has closed; answers the
    // exit code.
    int run();

    // The events every page can receive, window lifecycle included.
    EventBus& events() { return m_events; }

private:
    struct Window {
        std::string label;
        std::string address;
        std::string title;
        bool resizable { true };
        GObjectPtr<GtkWindow> window;
        GObjectPtr<WebKitWebView> webview;
        // Holds the webview and any child webviews laid over it; borrowed, the window owns it.
        GtkOverlay* overlay { nullptr };
    };

    // A webview laid over a window's page; the overlay of its window owns the widget.
    struct ChildWebview {
        std::string label;
        std::string parent_label;
        GObjectPtr<WebKitWebView> webview;
    };

    Window* find(std::string_view label) const;
    ChildWebview* find_child(std::string_view label) const;
    // The label of the window or child webview showing `webview`; empty when neither does.
    std::string label_of(WebKitWebView* webview, std::string_view* lifecycle_error_event = nullptr) const;
    void on_child_destroyed(WebKitWebView* webview);
    // `address`: what the web view is opened on; it decides the page's rights and where it may go.
    GObjectPtr<WebKitWebView> make_webview(const std::string& label, const std::string& address);
    void on_window_destroyed(GtkWindow* window);
    void on_load_failed(WebKitWebView* webview, const char* address, const GError* error);
    void on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason);
    static bool is_app_page(const Window& window);
    bool is_ephemeral(std::string_view label) const;

    const AppConfig& m_config;
    const Dispatcher& m_dispatcher;
    AutomationMode m_automation;
    std::string m_ephemeral_label_prefix;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    // The desktop font named to our pages (see page_rules/desktop_font.h); empty when unknown.
    std::string m_desktop_font_sheet;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::vector<std::unique_ptr<ChildWebview>> m_children;
    EventBus m_events { *this };
    std::optional<int> m_exit_code;
    bool m_running { false };
    bool m_shutting_down { false };
};

}
