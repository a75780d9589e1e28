#pragma once
// What Twitch accepts as a channel login and a user id, and how a typed name becomes a login.
// The endpoints check these before anything is stored or sent on to Helix, so a name Twitch
// could never know is refused at once instead of costing a lookup.

#include <string>
#include <string_view>

namespace mirvak::service {

bool is_channel_login(std::string_view text);
bool is_user_id(std::string_view text);

// Lower-cases and removes surrounding blanks and one leading "@", as the dashboard does.
std::string normalise_login(std::string_view text);

}
