#pragma once
// The version this program reports and compares updates against. It is compiled into each
// executable on its own (from the project version), so a test build can also link a copy of
// the same program that carries a newer number, to play the part of a release.

#include <string_view>

namespace mirvak {

std::string_view app_version();

}
