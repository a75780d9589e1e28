// The baseline of the start-up benchmark: about the least a GTK 3 + WebKitGTK 4.1 program can
// do to show one page held in memory. One window, one web view, one page served through a
// custom scheme the way the app serves its pages, and the same signal the app's dashboard
// gives when it is ready: its root element turns visible and a console line says "visible".
// Whatever the app costs beyond this is ours.
//
// With MIRVAK_STARTUP_TRACE set it prints the same "[startup] <phase> <wall-clock ms>" lines as
// the app at the same points, so the benchmark can set the app's phases beside these.
//
// With MIRVAK_BENCH_PAGES set to a folder it serves that folder's files in place of the blank
// page, and names the desktop font to them as the app does: the benchmark puts a copy of the
// dashboard there without its scripts, to measure what WebKit alone spends drawing the
// dashboard's first screen.

#include "app/asset_store.h"
#include "platform/gtk/desktop_font_setting.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

bool trace_on = false;

void trace_startup(const char* phase)
{
    if (trace_on)
        std::fprintf(stderr, "[startup] %s %.3f\n", phase, static_cast<double>(g_get_real_time()) / 1000.0);
}

// Starts hidden on the dashboard's background colour, like the app's pages, and says "painted"
// once the first frame after it was shown has been drawn, as the app's trace does.
constexpr std::string_view page_html = R"(<!doctype html>
<html style="visibility: hidden; background: #11151e">
<head><meta charset="utf-8"><title>Minimal web view</title></head>
<body>
<script>
  addEventListener("load", () => {
    document.documentElement.style.visibility = "visible";
    console.info("visible");
    requestAnimationFrame(() => setTimeout(() => console.info("painted")));
  });
</script>
</body>
</html>
)";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A file of the pages folder; nothing outside it.
void serve_file(WebKitURISchemeRequest* request, const char* folder)
{
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    gchar* contents = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!path.starts_with('/') || path.find("..") != std::string_view::npos)
        error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "path outside the pages folder");
    else
        g_file_get_contents((std::string(folder) + std::string(path)).c_str(), &contents, &size, &error);
    if (error) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GObjectPtr<GInputStream> stream { g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free) };
    const std::string content_type(mirvak::content_type_for(path));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), content_type.c_str());
    trace_startup(("served " + std::string(path)).c_str());
}

void serve_page(WebKitURISchemeRequest* request, gpointer)
{
    if (const char* folder = g_getenv("MIRVAK_BENCH_PAGES"))
        return serve_file(request, folder);
    // Static data: the stream borrows it, nothing to free.
    GObjectPtr<GInputStream> stream { g_memory_input_stream_new_from_data(page_html.data(),
        static_cast<gssize>(page_html.size()), nullptr) };
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page_html.size()), "text/html");
    trace_startup("served /index.html");
}

}

int main(int argc, char** argv)
{
    const char* trace = g_getenv("MIRVAK_STARTUP_TRACE");
    trace_on = trace && *trace && std::string_view(trace) != "0";
    trace_startup("host main");
    gtk_init(&argc, &argv);
    trace_startup("gtk ready");

    WebKitWebContext* context = webkit_web_context_get_default();
    // The app runs its web processes inside bubblewrap; with this set, so does the baseline, so
    // the benchmark can show what that costs on its own.
    if (const char* sandbox = g_getenv("MIRVAK_BENCH_SANDBOX"); sandbox && std::string_view(sandbox) == "1")
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "bench", serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");

    trace_startup("web context ready");
    GObjectPtr<WebKitSettings> settings { webkit_settings_new() };
    // The benchmark reads the page's "visible" line from standard output.
    g_object_set(settings.get(), "enable-write-console-messages-to-stdout", TRUE, nullptr);

    // The window owns its widgets; "destroy" ends the loop.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1080, 860);
    GObjectPtr<WebKitUserContentManager> content { webkit_user_content_manager_new() };
    if (g_getenv("MIRVAK_BENCH_PAGES")) {
        if (const std::string font = mirvak::gtk::toolkit_desktop_font_sheet(); !font.empty()) {
            WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(font.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(content.get(), sheet);
            webkit_user_style_sheet_unref(sheet);
        }
    }
    GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(),
        "user-content-manager", content.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window), web_view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), "bench://localhost/index.html");
    gtk_widget_show_all(window);
    trace_startup("window created");
    gtk_main();
    return 0;
}
