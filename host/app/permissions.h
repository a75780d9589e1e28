#pragma once
// Which window may call which command. Checked by the dispatcher before any argument is looked
// at; a page that is not one of the application's own never reaches this point at all.

#include "app/app_config.h"

#include <string_view>
#include <vector>

namespace mirvak {

class PermissionSet {
public:
    explicit PermissionSet(std::vector<PermissionGrant> grants);

    bool allows(std::string_view window_label, std::string_view operation) const;

private:
    std::vector<PermissionGrant> m_grants;
};

// "*" matches every label, "name*" every label starting with "name", anything else itself only.
bool label_matches(std::string_view pattern, std::string_view label);

}
