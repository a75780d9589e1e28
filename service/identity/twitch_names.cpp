/*
 * Tests text for the shape of a channel login or user id and turns typed names into logins; the
 * login test takes lower case only, so typed text has to go through normalise_login first.
 */
#include "identity/twitch_names.h"

#include <algorithm>
#include <cctype>

namespace mirvak::service {

bool is_channel_login(std::string_view text)
{
    if (text.size() < 4 || text.size() > 25)
        return false;
    return std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool is_user_id(std::string_view text)
{
    return !text.empty() && text.size() <= 20 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string normalise_login(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.starts_with('@'))
        text.remove_prefix(1);
    std::string login(text);
    // tolower is undefined for negative values, so a byte above 127 goes in as unsigned char.
    std::ranges::transform(login, login.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return login;
}

}
