/*
 * Accepts a credential key of 1 to 128 characters, each an ASCII letter, digit, '_', '-' or '.',
 * whatever the locale.
 */
#include "app/credential_store.h"

namespace mirvak {

bool is_valid_credential_key(std::string_view key)
{
    if (key.empty() || key.size() > 128)
        return false;
    for (char c : key) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

}
