#include "platform/gtk/script_bridge.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/page_address.h"

#include <exception>
#include <memory>
#include <string_view>

namespace mirvak::gtk {

namespace {

using ScriptReplyPtr = BoxedPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
using UserScriptPtr = BoxedPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;

// What the signal handler of one webview needs. Owned by the signal connection; the webview is
// only watched, never kept alive by the bridge.
struct BridgeEndpoint {
    BridgeEndpoint(const Dispatcher& dispatcher, std::string label, WebKitWebView* webview)
        : dispatcher(dispatcher)
        , label(std::move(label))
    {
        g_weak_ref_init(&this->webview, webview);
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

    // Main thread only.
    void finish(const Result<Json>& result) const
    {
        if (!result) {
            webkit_script_message_reply_return_error_message(m_reply.get(), result.error().message.c_str());
            return;
        }
        const std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(m_context.get(), text.c_str()));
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
    std::string command;
    Json args;
};

Result<BridgeMessage> read_message(JSCValue* value)
{
    GCharPtr text(value ? jsc_value_to_json(value, 0) : nullptr);
    if (!text)
        return fail("A host call must be an object {cmd, args}");
    Json message = Json::parse(text.get(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return fail("A host call must be an object {cmd, args}");
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return fail("A host call needs the command name in 'cmd'");
    const auto args = message.find("args");
    if (args == message.end() || args->is_null())
        return BridgeMessage { command->get<std::string>(), Json::object() };
    if (!args->is_object())
        return fail("The arguments of " + command->get<std::string>() + " must be an object");
    return BridgeMessage { command->get<std::string>(), *args };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* script_reply, gpointer data)
{
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    auto pending = std::make_shared<const PendingReply>(ScriptReplyPtr::retain(script_reply),
        GObjectPtr<JSCContext>::retain(jsc_value_get_context(value)));

    auto message = read_message(value);
    const std::string command = message ? message->command : std::string();
    // Answers may come from any thread and at any time; WebKit's reply is only touched on
    // the main thread, on a later turn of the loop.
    Reply reply(command, [pending](Result<Json> result) {
        post_to_main([pending, result = std::move(result)] { pending->finish(result); });
    });
    if (!message) {
        reply.reject(message.error().message);
        return TRUE;
    }

    const Caller caller { endpoint.label, origin_of(endpoint.current_address()) };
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
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_handler_name, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_handler_name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
        new BridgeEndpoint(dispatcher, std::move(label), webview),
        [](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); }, GConnectFlags {});

    // Only our own pages get the bootstrap; a remote page in the same webview gets nothing.
    const std::string app_pages = std::string(app_page_prefix) + "*";
    const char* const allow_list[] = { app_pages.c_str(), nullptr };
    auto script = UserScriptPtr::adopt(webkit_user_script_new(bootstrap_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}
