#include "platform/gtk/gtk_platform.h"

#include "app/page_bootstrap.h"
#include "page_rules/page_address.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/desktop_font_setting.h"
#include "platform/gtk/file_dialog.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_policies.h"
#include "platform/gtk/script_bridge.h"
#include "platform/gtk/startup_trace.h"

#include <glib-unix.h>

#include <csignal>

#include <algorithm>
#include <cstdio>

namespace mirvak::gtk {

namespace {

Error no_such_window(std::string_view label)
{
    return Error { "No window with the label " + std::string(label) };
}

// A page may ask for any size; a window never grows past the work area of its screen. Sizes far
// beyond it (100 000 pixels) would make the web process allocate surfaces it cannot hold.
int bounded(int size, int screen_size)
{
    return std::clamp(size, 1, std::max(screen_size, 1));
}

GdkRectangle screen_area(GtkWindow* window)
{
    // Without any monitor (a display that is going away) a generous fixed bound still holds.
    GdkRectangle area { 0, 0, 8192, 8192 };
    GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
    if (!display)
        return area;
    GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

GdkRectangle monitor_area_at(int x, int y)
{
    GdkRectangle area { 0, 0, 8192, 8192 };
    GdkDisplay* display = gdk_display_get_default();
    // The nearest monitor when the point lies on none.
    if (GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// Navigations that were replaced or stopped on purpose are no load failure worth reporting.
bool is_deliberate_stop(const GError* error)
{
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

}

GtkPlatform::GtkPlatform(const GtkPlatformSetup& setup)
    : m_config(setup.config)
    , m_dispatcher(setup.dispatcher)
    , m_automation(setup.automation)
    , m_ephemeral_label_prefix(setup.ephemeral_label_prefix)
{
    m_context = create_web_context(WebContextSetup {
        .identifier = m_config.identifier,
        .assets = setup.assets,
        .build = m_config.build,
        .local_files_root = setup.local_files_root,
        .automation = setup.automation,
    });

    m_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    m_desktop_font_sheet = toolkit_desktop_font_sheet();
    // Test builds copy the pages' console lines to the terminal, where tests and benchmarks read
    // them. Despite the property's name, WebKitGTK writes them to stderr, not stdout.
    if (m_config.automation_allowed)
        g_object_set(m_settings.get(), "enable-write-console-messages-to-stdout", TRUE, nullptr);

    if (m_automation == AutomationMode::On) {
        connect_automation(m_context.get(), AutomationTarget {
                                                .application_name = m_config.product_name,
                                                .application_version = m_config.version,
                                                .main_webview = [this]() -> WebKitWebView* {
                                                    const Window* main = find(m_config.main_window.label);
                                                    return main ? main->webview.get() : nullptr;
                                                },
                                            });
    }
}

GtkPlatform::~GtkPlatform()
{
    // Windows still open when the loop ends go quietly: there is no page left to tell.
    m_shutting_down = true;
    std::vector<GtkWindow*> open;
    open.reserve(m_windows.size());
    for (const auto& window : m_windows)
        open.push_back(window->window.get());
    for (GtkWindow* window : open)
        gtk_widget_destroy(GTK_WIDGET(window));
    m_windows.clear();
    m_children.clear();
}

GtkPlatform::Window* GtkPlatform::find(std::string_view label) const
{
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& window) { return window->label == label; });
    return found == m_windows.end() ? nullptr : found->get();
}

GtkPlatform::ChildWebview* GtkPlatform::find_child(std::string_view label) const
{
    auto found = std::find_if(m_children.begin(), m_children.end(), [&](const auto& child) { return child->label == label; });
    return found == m_children.end() ? nullptr : found->get();
}

std::string GtkPlatform::label_of(WebKitWebView* webview, std::string_view* lifecycle_error_event) const
{
    for (const auto& window : m_windows) {
        if (window->webview.get() != webview)
            continue;
        if (lifecycle_error_event)
            *lifecycle_error_event = EventBus::window_error;
        return window->label;
    }
    for (const auto& child : m_children) {
        if (child->webview.get() != webview)
            continue;
        if (lifecycle_error_event)
            *lifecycle_error_event = EventBus::webview_error;
        return child->label;
    }
    return {};
}

bool GtkPlatform::is_ephemeral(std::string_view label) const
{
    // An empty prefix would match every label; it means that no window is ephemeral.
    return !m_ephemeral_label_prefix.empty() && label.starts_with(m_ephemeral_label_prefix);
}

bool GtkPlatform::is_app_page(const Window& window)
{
    const char* uri = webkit_web_view_get_uri(window.webview.get());
    return origin_of(uri ? uri : "") == PageOrigin::App;
}

GObjectPtr<WebKitWebView> GtkPlatform::make_webview(const std::string& label, const std::string& address)
{
    const PageOrigin origin = origin_of(address);
    // One content manager per webview: the bridge must know which window a message came from.
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The dashboard reads chat aloud as it arrives, with no click to start each clip; remote
    // pages keep WebKit's default of no sound before a user gesture.
    auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies("autoplay",
        origin == PageOrigin::App ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr));
    auto webview = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", m_context.get(),
        "user-content-manager", manager.get(),
        "settings", m_settings.get(),
        "website-policies", policies.get(),
        "is-controlled-by-automation", m_automation == AutomationMode::On ? TRUE : FALSE,
        "is-ephemeral", is_ephemeral(label) ? TRUE : FALSE,
        nullptr)));

    install_script_bridge(manager.get(), webview.get(), m_dispatcher, label, page_bootstrap_script(m_config, label));
    install_page_policies(webview.get(), address);
    if (origin == PageOrigin::App && startup_trace_enabled()) {
        // Our pages print their own start-up phases when this is set before they run.
        WebKitUserScript* flag = webkit_user_script_new("globalThis.mirvakStartupTrace = true;",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), flag);
        webkit_user_script_unref(flag);
    }

    if (origin == PageOrigin::App && !m_desktop_font_sheet.empty()) {
        WebKitUserStyleSheet* font = webkit_user_style_sheet_new(m_desktop_font_sheet.c_str(),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager.get(), font);
        webkit_user_style_sheet_unref(font);
    }

    // Our pages call Twitch and the product service directly; remote pages get no exemption.
    if (origin == PageOrigin::App) {
        const auto patterns = cors_allowlist(m_config.build);
        std::vector<const char*> list;
        list.reserve(patterns.size() + 1);
        for (const auto& pattern : patterns)
            list.push_back(pattern.c_str());
        list.push_back(nullptr);
        webkit_web_view_set_cors_allowlist(webview.get(), list.data());
    }
    return webview;
}

Result<void> GtkPlatform::create_window(const WindowOptions& options)
{
    if (options.label.empty())
        return fail("A window needs a label");
    if (find(options.label) || find_child(options.label))
        return fail("A window with the label " + options.label + " already exists");
    MIRVAK_TRY_ASSIGN(const auto address, window_address(options.url));
    if (options.width <= 0 || options.height <= 0)
        return fail("A window needs a positive width and height");

    auto record = std::make_unique<Window>();
    record->label = options.label;
    record->address = address;
    record->title = options.title;
    record->resizable = options.resizable;
    record->webview = make_webview(options.label, address);
    // GTK keeps the reference a new toplevel comes with until the window is destroyed; ours is
    // an extra one for the record.
    record->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));

    GtkWindow* window = record->window.get();
    WebKitWebView* webview = record->webview.get();
    const GdkRectangle screen = screen_area(window);
    const int width = bounded(options.width, screen.width);
    const int height = bounded(options.height, screen.height);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, options.resizable);
    if (!options.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(webview), width, height);
    if (options.min_width || options.min_height) {
        GdkGeometry hints {
            // -1 lets GTK use the content's own minimum for the side that has no limit.
            .min_width = options.min_width ? bounded(*options.min_width, screen.width) : -1,
            .min_height = options.min_height ? bounded(*options.min_height, screen.height) : -1,
            // Read only with GDK_HINT_WIN_GRAVITY; GTK's default, rather than 0, which names no gravity.
            .win_gravity = GDK_GRAVITY_NORTH_WEST,
        };
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (options.x && options.y) {
        // Kept wholly on the monitor nearest to the asked-for corner where it fits, so a window
        // asked for beside another one at the screen's edge still shows up.
        const GdkRectangle area = monitor_area_at(*options.x, *options.y);
        const int x = std::clamp(*options.x, area.x, std::max(area.x, area.x + area.width - width));
        const int y = std::clamp(*options.y, area.y, std::max(area.y, area.y + area.height - height));
        gtk_window_move(window, x, y);
    }
    gtk_window_set_focus_on_map(window, options.focus);
    // The page fills the window; child webviews are laid over it at their own place.
    record->overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(record->overlay), GTK_WIDGET(webview));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->overlay));

    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](GtkPlatform* platform, GtkWindow* destroyed) {
        platform->on_window_destroyed(destroyed);
    }),
        this);
    g_signal_connect(webview, "load-failed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer platform) -> gboolean {
        static_cast<GtkPlatform*>(platform)->on_load_failed(view, uri, error);
        return FALSE;    // WebKit still shows its own error page
    }),
        this);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer platform) {
        static_cast<GtkPlatform*>(platform)->on_web_process_terminated(view, reason);
    }),
        this);
    // window.close() from a page closes its window, as in a browser.
    g_signal_connect_object(webview, "close", G_CALLBACK(gtk_widget_destroy), window, G_CONNECT_SWAPPED);

    webkit_web_view_load_uri(webview, record->address.c_str());
    if (options.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (options.focus)
            gtk_window_present(window);
    } else {
        gtk_widget_show(GTK_WIDGET(webview));
        gtk_widget_show(GTK_WIDGET(record->overlay));
    }

    const std::string label = record->label;
    m_windows.push_back(std::move(record));
    m_events.emit(std::string(EventBus::window_created), Json { { "label", label } });
    return {};
}

Result<void> GtkPlatform::close_window(std::string_view label)
{
    Window* window = find(label);
    if (!window)
        return std::unexpected(no_such_window(label));
    gtk_widget_destroy(GTK_WIDGET(window->window.get()));
    return {};
}

Result<void> GtkPlatform::create_child_webview(const ChildWebviewOptions& options)
{
    Window* parent = find(options.parent_label);
    if (!parent)
        return std::unexpected(no_such_window(options.parent_label));
    if (options.label.empty())
        return fail("A webview needs a label");
    if (find(options.label) || find_child(options.label))
        return fail("A window or webview with the label " + options.label + " already exists");
    MIRVAK_TRY_ASSIGN(const auto address, window_address(options.url));
    if (options.width <= 0 || options.height <= 0 || options.x < 0 || options.y < 0)
        return fail("A webview needs a positive width and height and a position inside its window");

    auto record = std::make_unique<ChildWebview>();
    record->label = options.label;
    record->parent_label = options.parent_label;
    record->webview = make_webview(options.label, address);
    WebKitWebView* webview = record->webview.get();

    const GdkRectangle screen = screen_area(parent->window.get());
    GtkWidget* widget = GTK_WIDGET(webview);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_margin_start(widget, std::min(options.x, screen.width));
    gtk_widget_set_margin_top(widget, std::min(options.y, screen.height));
    gtk_widget_set_size_request(widget, bounded(options.width, screen.width), bounded(options.height, screen.height));

    g_signal_connect(webview, "destroy", G_CALLBACK(+[](WebKitWebView* view, gpointer platform) {
        static_cast<GtkPlatform*>(platform)->on_child_destroyed(view);
    }),
        this);
    g_signal_connect(webview, "load-failed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer platform) -> gboolean {
        static_cast<GtkPlatform*>(platform)->on_load_failed(view, uri, error);
        return FALSE;
    }),
        this);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer platform) {
        static_cast<GtkPlatform*>(platform)->on_web_process_terminated(view, reason);
    }),
        this);
    // window.close() from the page inside removes just this webview.
    g_signal_connect(webview, "close", G_CALLBACK(gtk_widget_destroy), nullptr);

    gtk_overlay_add_overlay(parent->overlay, widget);
    webkit_web_view_load_uri(webview, address.c_str());
    gtk_widget_show(widget);

    const std::string label = record->label;
    m_children.push_back(std::move(record));
    m_events.emit(std::string(EventBus::webview_created), Json { { "label", label } });
    return {};
}

Result<void> GtkPlatform::close_child_webview(std::string_view label)
{
    ChildWebview* child = find_child(label);
    if (!child)
        return fail("No child webview with the label " + std::string(label));
    gtk_widget_destroy(GTK_WIDGET(child->webview.get()));
    return {};
}

void GtkPlatform::on_child_destroyed(WebKitWebView* webview)
{
    auto found = std::find_if(m_children.begin(), m_children.end(),
        [&](const auto& child) { return child->webview.get() == webview; });
    if (found == m_children.end())
        return;
    std::unique_ptr<ChildWebview> child = std::move(*found);
    m_children.erase(found);
    g_signal_handlers_disconnect_by_data(child->webview.get(), this);
    if (m_shutting_down)
        return;
    m_events.emit(std::string(EventBus::webview_destroyed), Json { { "label", child->label } });
}

std::vector<WindowInfo> GtkPlatform::windows() const
{
    std::vector<WindowInfo> list;
    for (const auto& window : m_windows) {
        WindowInfo info;
        info.label = window->label;
        const char* uri = webkit_web_view_get_uri(window->webview.get());
        info.url = uri ? uri : window->address;
        info.title = window->title;
        gtk_window_get_size(window->window.get(), &info.width, &info.height);
        gtk_window_get_position(window->window.get(), &info.x, &info.y);
        info.visible = gtk_widget_get_visible(GTK_WIDGET(window->window.get()));
        info.focused = gtk_window_is_active(window->window.get());
        list.push_back(std::move(info));
    }
    return list;
}

Result<void> GtkPlatform::set_window_size(std::string_view label, int width, int height)
{
    Window* window = find(label);
    if (!window)
        return std::unexpected(no_such_window(label));
    if (width <= 0 || height <= 0)
        return fail("A window needs a positive width and height");
    const GdkRectangle screen = screen_area(window->window.get());
    width = bounded(width, screen.width);
    height = bounded(height, screen.height);
    // A window the user may not resize keeps exactly the size its content asks for.
    if (!window->resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window->webview.get()), width, height);
    gtk_window_resize(window->window.get(), width, height);
    return {};
}

Result<void> GtkPlatform::focus_window(std::string_view label)
{
    Window* window = find(label);
    if (!window)
        return std::unexpected(no_such_window(label));
    gtk_window_present(window->window.get());
    return {};
}

void GtkPlatform::run_in_pages(std::string_view label, const std::string& script)
{
    for (const auto& window : m_windows) {
        if (!label.empty() && window->label != label)
            continue;
        if (!is_app_page(*window))
            continue;
        webkit_web_view_evaluate_javascript(window->webview.get(), script.c_str(), static_cast<gssize>(script.size()),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // A child webview showing one of our pages hears what is sent to its own label or to all.
    for (const auto& child : m_children) {
        if (!label.empty() && child->label != label)
            continue;
        const char* uri = webkit_web_view_get_uri(child->webview.get());
        if (origin_of(uri ? uri : "") != PageOrigin::App)
            continue;
        webkit_web_view_evaluate_javascript(child->webview.get(), script.c_str(), static_cast<gssize>(script.size()),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void GtkPlatform::open_file_dialog(std::string_view parent_label, const FileDialogOptions& options, FileDialogAnswer answer)
{
    const Window* parent = find(parent_label);
    show_open_file_dialog(parent ? parent->window.get() : nullptr, options, std::move(answer));
}

void GtkPlatform::post(std::function<void()> task)
{
    post_to_main(std::move(task));
}

void GtkPlatform::quit(int exit_code)
{
    if (m_exit_code)
        return;
    m_exit_code = exit_code;
    // Close the windows before leaving the loop, the way a user would: WebKit keeps the latest
    // local-storage writes in memory for a moment and only a closing page is sure to have them
    // written. Quitting around open windows loses what a page wrote just before.
    std::vector<GtkWindow*> open;
    open.reserve(m_windows.size());
    for (const auto& window : m_windows)
        open.push_back(window->window.get());
    for (GtkWindow* window : open)
        gtk_widget_destroy(GTK_WIDGET(window));
    if (m_running)
        gtk_main_quit();
}

void GtkPlatform::quit_on_termination_signals()
{
    // A logout, shutdown or Ctrl-C takes the same path as closing the windows.
    for (int signal_number : { SIGTERM, SIGINT, SIGHUP }) {
        g_unix_signal_add(
            signal_number, [](gpointer self) -> gboolean {
                static_cast<GtkPlatform*>(self)->quit(0);
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

int GtkPlatform::run()
{
    if (!m_exit_code) {
        m_running = true;
        gtk_main();
        m_running = false;
    }
    return m_exit_code.value_or(0);
}

void GtkPlatform::on_window_destroyed(GtkWindow* destroyed)
{
    auto found = std::find_if(m_windows.begin(), m_windows.end(),
        [&](const auto& window) { return window->window.get() == destroyed; });
    if (found == m_windows.end())
        return;
    std::unique_ptr<Window> window = std::move(*found);
    m_windows.erase(found);
    g_signal_handlers_disconnect_by_data(window->webview.get(), this);
    if (m_shutting_down)
        return;

    m_events.emit(std::string(EventBus::window_destroyed), Json { { "label", window->label } });
    // Like any desktop application: closing the last window ends the program. So does closing
    // the dashboard: the other windows (the chat window, the setup wizard, Twitch's pages) only
    // work alongside it, and left open they would keep the program running without it.
    if (m_windows.empty() || window->label == m_config.main_window.label)
        quit(0);
}

void GtkPlatform::on_load_failed(WebKitWebView* webview, const char* address, const GError* error)
{
    if (is_deliberate_stop(error))
        return;
    std::string_view event;
    const std::string label = label_of(webview, &event);
    if (label.empty())
        return;
    const std::string text = std::string(error && error->message ? error->message : "load failed")
        + (address ? std::string(" (") + address + ")" : std::string());
    m_events.emit(std::string(event), Json { { "label", label }, { "error", text } });
}

void GtkPlatform::on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason)
{
    std::string_view event;
    const std::string label = label_of(webview, &event);
    if (label.empty())
        return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API                 ? "it was stopped"
                                                                         : "it crashed";
    const std::string text = std::string("The page's web process ended: ") + why;
    std::fprintf(stderr, "[host] window %s: %s\n", label.c_str(), text.c_str());
    m_events.emit(std::string(event), Json { { "label", label }, { "error", text } });
}

}
