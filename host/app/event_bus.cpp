#include "app/event_bus.h"

#include <utility>

namespace mirvak {

namespace {

// ensure_ascii turns every non-ASCII character into \uXXXX, so U+2028/U+2029 and the like can
// never end the literal early; invalid UTF-8 (a raw query string, say) becomes U+FFFD instead of
// throwing out of a GLib callback.
std::string ascii_json(const Json& value)
{
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}

EventBus::EventBus(Platform& platform)
    : m_platform(platform)
{
}

std::string EventBus::delivery_script(std::string_view name, const Json& payload)
{
    Json detail = { { "event", std::string(name) }, { "payload", payload } };
    // The detail travels as a JSON text inside a JS string literal; a JSON string literal is
    // also a valid JS one, and JSON.parse rebuilds the exact value in the page.
    std::string literal = ascii_json(Json(ascii_json(detail)));
    return "window.dispatchEvent(new CustomEvent(\"mirvak:host-event\", { detail: JSON.parse(" + literal + ") }))";
}

void EventBus::emit(std::string_view name, const Json& payload)
{
    emit_to({}, name, payload);
}

void EventBus::listen(std::string_view name, Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.emplace_back(std::string(name), std::move(listener));
}

void EventBus::emit_to(std::string target_label, std::string_view name, const Json& payload)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [wanted, listener] : m_listeners) {
            if (wanted == name)
                listeners.push_back(listener);
        }
    }
    for (const auto& listener : listeners)
        listener(payload);
    relay(std::move(target_label), name, payload);
}

void EventBus::relay(std::string target_label, std::string_view name, const Json& payload)
{
    // Built here, on the emitting thread, so only a finished text crosses to the main thread.
    std::string script = delivery_script(name, payload);
    Platform& platform = m_platform;
    platform.post([&platform, label = std::move(target_label), script = std::move(script)] {
        platform.run_in_pages(label, script);
    });
}

}
