/*
 * Matches window labels against grant patterns, case-sensitively.
 */
#include "app/permissions.h"

namespace mirvak {

bool label_matches(std::string_view pattern, std::string_view label)
{
    if (pattern == "*")
        return true;
    // A star elsewhere is literal: "a*b" matches only itself.
    if (pattern.ends_with('*'))
        return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

}
