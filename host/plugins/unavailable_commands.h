#pragma once
// Commands whose plug-in is not part of this build yet: they exist (so the name is known and
// the permission check runs as it will later) and every call is refused with one clear text.

#include "app/dispatcher.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace mirvak {

void add_unavailable_commands(Dispatcher& dispatcher, std::initializer_list<std::string_view> names,
    std::string refusal);

}
