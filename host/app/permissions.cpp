#include "app/permissions.h"

#include <algorithm>
#include <utility>

namespace mirvak {

bool label_matches(std::string_view pattern, std::string_view label)
{
    if (pattern == "*")
        return true;
    if (pattern.ends_with('*'))
        return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

PermissionSet::PermissionSet(std::vector<PermissionGrant> grants)
    : m_grants(std::move(grants))
{
}

bool PermissionSet::allows(std::string_view window_label, std::string_view operation) const
{
    return std::ranges::any_of(m_grants, [&](const PermissionGrant& grant) {
        return label_matches(grant.window_pattern, window_label)
            && std::ranges::find(grant.operations, operation) != grant.operations.end();
    });
}

}
