#pragma once
// Host-to-page events. emit() may be called from any thread (the OAuth listener emits from its
// own); delivery happens on the main thread, to every application page or to one window.

#include "app/dispatcher.h"
#include "app/platform.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvak {

class EventBus {
public:
    explicit EventBus(Platform& platform);

    void emit(std::string_view name, const Json& payload);
    void emit_to(std::string target_label, std::string_view name, const Json& payload);

    // An event a page sent (event.emit, event.emit_to): delivered to the pages like any other,
    // but never to the host-side listeners, so a page cannot pose as the host (claim that a
    // window closed, say).
    void relay(std::string target_label, std::string_view name, const Json& payload);

    // Host-side listeners (a plug-in that keeps state per window, say): called with the payload
    // of the host's own events on the emitting thread, before the pages get the event. Register
    // them at start-up.
    using Listener = std::function<void(const Json& payload)>;
    void listen(std::string_view name, Listener listener);

    // Names of the window lifecycle events the page client listens for.
    static constexpr std::string_view window_created = "mirvak://window-created";
    static constexpr std::string_view window_destroyed = "mirvak://window-destroyed";
    static constexpr std::string_view window_error = "mirvak://window-error";
    // The same steps of a child webview inside a window.
    static constexpr std::string_view webview_created = "mirvak://webview-created";
    static constexpr std::string_view webview_destroyed = "mirvak://webview-destroyed";
    static constexpr std::string_view webview_error = "mirvak://webview-error";

    // The script that hands one event to a page's bridge client; exposed for tests.
    static std::string delivery_script(std::string_view name, const Json& payload);

private:
    Platform& m_platform;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Listener>> m_listeners;
};

}
