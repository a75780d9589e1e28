#include "platform/gtk/script_bridge.h"

#include "app/bridge_json.h"
#include "app/page_bootstrap.h"

#include "page_rules/page_address.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

#include <exception>
#include <memory>
#include <string_view>

namespace mirvak::gtk {

namespace {

using ScriptReplyPtr = BoxedPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
using UserScriptPtr = BoxedPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using GBytesPtr = BoxedPtr<GBytes, g_bytes_ref, g_bytes_unref>;

// What the signal handler of one webview needs. Owned by the signal connection; the webview is
// only watched, never kept alive by the bridge.
struct BridgeEndpoint {
    BridgeEndpoint(const Dispatcher& answering, std::string window_label, WebKitWebView* watched)
        : dispatcher(answering)
        , label(std::move(window_label))
    {
        g_weak_ref_init(&webview, watched);
    }
    ~BridgeEndpoint() { g_weak_ref_clear(&webview); }
    BridgeEndpoint(const BridgeEndpoint&) = delete;
    BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

    std::string current_address()
    {
        auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&webview)));
        const char* uri = view ? webkit_web_view_get_uri(view.get()) : nullptr;
        return uri ? uri : "";
    }

    const Dispatcher& dispatcher;
    std::string label;
    GWeakRef webview;
};

// One request's way back to the page. The WebKit reply and the script context it answers into
// are held until the request settles, which may be long after the signal handler returned.
class PendingReply {
public:
    PendingReply(ScriptReplyPtr reply, GObjectPtr<JSCContext> context)
        : m_reply(std::move(reply))
        , m_context(std::move(context))
    {
    }

    // Main thread only. The answer goes back as JSON text: the bridge world hands it to the
    // page as it is, and the page parses it once.
    void finish(const Result<Json>& result) const
    {
        if (!result) {
            webkit_script_message_reply_return_error_message(m_reply.get(), result.error().message.c_str());
            return;
        }
        const std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(m_context.get(),
            GBytesPtr::adopt(g_bytes_new(text.data(), text.size())).get()));
        if (!value) {
            webkit_script_message_reply_return_error_message(m_reply.get(), "The answer could not be handed to the page");
            return;
        }
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
    }

private:
    ScriptReplyPtr m_reply;
    GObjectPtr<JSCContext> m_context;
};

struct BridgeMessage {
    std::string page;    // the address of the frame that posted
    std::string command;
    Json args;
};

std::string string_property(JSCValue* object, const char* name, std::size_t limit, bool& too_large)
{
    auto property = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!property || !jsc_value_is_string(property.get()))
        return {};
    GBytesPtr bytes = GBytesPtr::adopt(jsc_value_to_string_as_bytes(property.get()));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    if (size > limit) {
        too_large = true;
        return {};
    }
    return data ? std::string(data, size) : std::string();
}

// The bridge world posts {page, call}: the frame's address and the call as JSON text. The size
// is checked on the bytes before any parsing, so an oversized call costs one copy and nothing
// more.
Result<BridgeMessage> read_message(JSCValue* value)
{
    if (!value || !jsc_value_is_object(value))
        return fail("A host call must be an object {cmd, args}");
    bool too_large = false;
    BridgeMessage message;
    message.page = string_property(value, "page", std::size_t { 64 } * 1024, too_large);
    std::string text = string_property(value, "call", max_call_bytes, too_large);
    if (too_large)
        return fail("A host call may carry at most 1 MiB");
    MIRVAK_TRY(prepare_json_text(text, max_call_depth));
    Json call = Json::parse(text, nullptr, false);
    if (call.is_discarded() || !call.is_object())
        return fail("A host call must be an object {cmd, args}");
    const auto command = call.find("cmd");
    if (command == call.end() || !command->is_string())
        return fail("A host call needs the command name in 'cmd'");
    message.command = command->get<std::string>();
    const auto args = call.find("args");
    if (args == call.end() || args->is_null())
        message.args = Json::object();
    else if (!args->is_object())
        return fail("The arguments of " + message.command + " must be an object");
    else
        message.args = std::move(*args);
    return message;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* script_reply, gpointer data)
{
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    auto pending = std::make_shared<const PendingReply>(ScriptReplyPtr::retain(script_reply),
        GObjectPtr<JSCContext>::retain(jsc_value_get_context(value)));

    auto message = read_message(value);
    const std::string command = message ? message->command : std::string();
    // Answers may come from any thread and at any time; WebKit's reply is only touched on
    // the main thread, on a later turn of the loop. That includes letting go of it: the sink's
    // own reference moves into the posted task, so the last one always goes on the main thread.
    // (Dropped on the answering thread after a fast main loop had already finished, it took the
    // reply and the script context down from a worker, which JavaScriptCore does not survive.)
    Reply reply(command, [pending](Result<Json> result) mutable {
        post_to_main([pending = std::move(pending), result = std::move(result)] { pending->finish(result); });
    });
    if (!message) {
        reply.reject(message.error().message);
        return TRUE;
    }

    // Both the frame that posted and the page the window shows must be ours. Only our bridge
    // world can post at all, and it runs in the top frame of our pages only; the second look
    // covers a window that has navigated away since.
    const bool ours = origin_of(message->page) == PageOrigin::App && origin_of(endpoint.current_address()) == PageOrigin::App;
    const Caller caller { endpoint.label, ours ? PageOrigin::App : PageOrigin::Foreign };
    try {
        endpoint.dispatcher.dispatch(caller, message->command, message->args, reply);
    } catch (const std::exception& error) {
        reply.reject("Command " + command + " failed: " + error.what());
    } catch (...) {
        reply.reject("Command " + command + " failed");
    }
    return TRUE;
}

}

void install_script_bridge(WebKitUserContentManager* manager, WebKitWebView* webview, const Dispatcher& dispatcher,
    std::string label, const std::string& bootstrap_script)
{
    // The handler exists only in our own script world: page scripts, and every frame of another
    // origin, run in the main world and find no `mirvak` handler there.
    const std::string world(bridge_world_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_handler_name, world.c_str());
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_handler_name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_script_message),
        new BridgeEndpoint(dispatcher, std::move(label), webview),
        [](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); }, GConnectFlags {});

    // Only our own pages get the bootstrap, and only in their top frame; a remote page in the
    // same webview, or a frame inside one of ours, gets nothing.
    const std::string app_pages = std::string(app_page_prefix) + "*";
    const char* const allow_list[] = { app_pages.c_str(), nullptr };
    const std::string bridge_script = bridge_world_script();
    auto bridge = UserScriptPtr::adopt(webkit_user_script_new_for_world(bridge_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr));
    webkit_user_content_manager_add_script(manager, bridge.get());
    auto page = UserScriptPtr::adopt(webkit_user_script_new(bootstrap_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(manager, page.get());
}

}
