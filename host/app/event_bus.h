#pragma once
// Host-to-page events. emit() may be called from any thread (the OAuth listener emits from its
// own); delivery happens on the main thread, to every application page or to one window.

#include "app/dispatcher.h"
#include "platform/platform.h"

#include <string>
#include <string_view>

namespace mirvak {

class EventBus {
public:
    explicit EventBus(Platform& platform);

    void emit(std::string name, Json payload);
    void emit_to(std::string target_label, std::string name, Json payload);

    // Names of the window lifecycle events the page client listens for.
    static constexpr std::string_view window_created = "mirvak://window-created";
    static constexpr std::string_view window_destroyed = "mirvak://window-destroyed";
    static constexpr std::string_view window_error = "mirvak://window-error";

    // The script that hands one event to a page's bridge client; exposed for tests.
    static std::string delivery_script(std::string_view name, const Json& payload);

private:
    Platform& m_platform;
};

}
