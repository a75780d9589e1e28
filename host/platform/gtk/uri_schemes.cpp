#include "platform/gtk/uri_schemes.h"

#include "page_rules/local_files.h"
#include "page_rules/page_address.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/startup_trace.h"

#include <gio/gio.h>

#include <string>

namespace mirvak::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& message)
{
    GError* error = g_error_new_literal(domain, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, std::string_view content_type,
    const std::string& security_policy = {})
{
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    if (!security_policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", security_policy.c_str());
        // The response takes the headers over.
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct AppPages {
    const AssetStore& assets;
    BuildValues build;
};

void serve_app_page(WebKitURISchemeRequest* request, gpointer data)
{
    const auto& pages = *static_cast<const AppPages*>(data);
    const AssetStore& assets = pages.assets;
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Only the one application origin exists; app://elsewhere/ would be a second origin with
    // its own storage, so it is not served at all.
    if (!uri.starts_with(app_page_prefix)) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown application address");
        return;
    }
    auto served = assets.serve(uri.substr(app_origin.size()));
    if (!served) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message);
        return;
    }
    const std::string policy = served->content_type.starts_with("text/html")
        ? page_security_policy(pages.build, served->body)
        : std::string();
    // The body is moved into a GBytes the stream owns, so it lives as long as WebKit reads it.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    finish_with_stream(request, stream.get(), length, served->content_type, policy);
    if (startup_trace_enabled())
        trace_startup("served " + std::string(uri.substr(app_origin.size())));
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data)
{
    const auto& root = *static_cast<const std::filesystem::path*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(local_file_prefix)) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown local file address");
        return;
    }
    std::string_view encoded = uri.substr(local_file_prefix.size() - 1);
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto file = local_file_for(encoded, root);
    if (!file) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, file.error().message);
        return;
    }

    auto gfile = GObjectPtr<GFile>::adopt(g_file_new_for_path(file->c_str()));
    GErrorHolder error;
    auto stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(gfile.get(), nullptr, error.out()));
    if (!stream) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, error.message());
        return;
    }
    auto info = GObjectPtr<GFileInfo>::adopt(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
    const gint64 length = info ? g_file_info_get_size(info.get()) : -1;
    finish_with_stream(request, G_INPUT_STREAM(stream.get()), length, local_file_content_type(*file));
}

}

void register_app_scheme(WebKitWebContext* context, const AssetStore& assets, const BuildValues& build)
{
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_page, new AppPages { assets, build },
        [](gpointer data) { delete static_cast<AppPages*>(data); });

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure: crypto.subtle and other secure-context features work on our pages, and loopback
    // http/ws to the fakes is not mixed content. CORS-enabled: fetch from our origin to Twitch
    // and the service carries an Origin and obeys the servers' CORS answers. Display-isolated:
    // only our own pages may load or navigate to app:// addresses, so a remote page in one of
    // our windows cannot turn that window into an application page.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

void register_local_file_scheme(WebKitWebContext* context, std::filesystem::path root)
{
    const std::string scheme(local_file_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_local_file,
        new std::filesystem::path(std::move(root)),
        [](gpointer data) { delete static_cast<std::filesystem::path*>(data); });

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure so that our secure pages may show the images without a mixed-content block.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}
