/*
 * Registers one handler per name that ignores caller and arguments and rejects with its own copy
 * of the text.
 */
#include "plugins/unavailable_commands.h"

namespace mirvak {

void add_unavailable_commands(Dispatcher& dispatcher, std::initializer_list<std::string_view> names,
    std::string refusal)
{
    for (auto name : names) {
        dispatcher.add(std::string(name), [refusal](const Caller&, const Json&, Reply reply) {
            reply.reject(refusal);
        });
    }
}

}
