/*
 * Passes events from pages to the event bus. Both commands check their text arguments first, then
 * relay the event and answer null, so the answer says the event was handed over, not that a page
 * received it.
 */
#include "plugins/shell/shell_plugin.h"

namespace mirvak {

void register_event_commands(Dispatcher& dispatcher, EventBus& events)
{
    dispatcher.add("event.emit", every_window, [&events](const Caller&, const Json& args, Reply reply) {
        auto name = string_argument(args, "event");
        if (!name) {
            reply.reject(name.error().message);
            return;
        }
        // The empty first argument sits where event.emit_to puts its target; a missing payload is
        // relayed as JSON null.
        events.relay({}, std::move(*name), args.value("payload", Json()));
        reply.resolve(nullptr);
    });

    dispatcher.add("event.emit_to", every_window, [&events](const Caller&, const Json& args, Reply reply) {
        auto target = string_argument(args, "target");
        if (!target) {
            reply.reject(target.error().message);
            return;
        }
        auto name = string_argument(args, "event");
        if (!name) {
            reply.reject(name.error().message);
            return;
        }
        events.relay(std::move(*target), std::move(*name), args.value("payload", Json()));
        reply.resolve(nullptr);
    });
}

}
