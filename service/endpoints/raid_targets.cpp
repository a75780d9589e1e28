// `/desktopRaidTargets.php`: the user's own list of channels to raid, at most ten. Adding checks
// the name with Twitch and is idempotent, so a request replayed from a client's queue after it
// already took effect changes nothing.

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "identity/twitch_names.h"

namespace mirvak::service {

namespace {

// Lists the oldest target first. Times are whole seconds, so the channel name settles the order of
// targets added within the same second.
Result<nlohmann::json> list_targets(Connection& db, const std::string& user_id)
{
    MIRVAK_TRY_ASSIGN(const auto rows,
        db.run("SELECT target_user_id, target_channel_name, display_name, profile_image_url FROM raid_targets "
               "WHERE user_id = $1 ORDER BY added_at, target_channel_name",
            { user_id }));
    // Created as an array explicitly, so a user without targets gets [] and not null.
    auto targets = nlohmann::json::array();
    for (const auto& row : rows.rows) {
        // Live data is the dashboard's to fetch from Twitch; the service keeps identity only.
        targets.push_back({
            { "target_user_id", row.text(0) },
            { "target_channel_name", row.text(1) },
            { "display_name", row.text(2) },
            { "profile_image_url", row.text(3) },
            { "target_channel_title", "" },
            { "game_name", "" },
            { "lang", "" },
            { "is_live", 0 },
            { "viewer_count", 0 },
            { "started_at", "" },
        });
    }
    return targets;
}

// Adding and removing end here too, so the client gets the whole list as stored and need not merge
// the change itself.
Reply answer_list(const EndpointCall& call)
{
    auto targets = list_targets(call.db, call.caller.user_id);
    if (!targets)
        return storage_failure(targets.error());
    return Reply::ok({ { "targets", std::move(*targets) } });
}

Reply add_target(const EndpointCall& call)
{
    const auto name = text_member(call.body, "target_channel_name", { .max_chars = 64 });
    if (!name)
        return name.error();
    // The normalised login is part of the row's key. `remove_target` normalises in the same way,
    // otherwise a name typed differently would not find its row.
    const auto login = normalise_login(*name);
    if (!is_channel_login(login))
        return Reply::refuse(400, "invalid_channel_name", "That is not a valid Twitch channel name.");

    const auto& user_id = call.caller.user_id;
    auto existing = call.db.run("SELECT 1 FROM raid_targets WHERE user_id = $1 AND target_channel_name = $2", { user_id, login });
    if (!existing)
        return storage_failure(existing.error());
    // A name already on the list skips the limit, the Twitch lookup and the insert. A replayed add
    // therefore succeeds even when the list is full or Twitch does not answer.
    if (existing->rows.empty()) {
        auto count = call.db.run("SELECT COUNT(*) FROM raid_targets WHERE user_id = $1", { user_id });
        if (!count)
            return storage_failure(count.error());
        // Saves a Twitch lookup for a list that is already full. With a limit of 10, nine rows
        // pass and ten are refused. No lock is held yet, so the result is provisional.
        if (static_cast<std::size_t>(count->rows.at(0).integer(0)) >= call.context.settings.max_raid_targets)
            return Reply::refuse(422, "max_targets_reached", "You can save up to 10 raid targets.");

        auto found = call.context.helix->user_by_login(call.caller, login);
        if (!found)
            return lookup_failure(found.error());
        // A successful lookup may still hold no user: that is the client's wrong name, answered
        // 422, and not a Twitch failure.
        if (!*found)
            return Reply::refuse(422, "channel_not_found", "Twitch has no channel of that name.");

        // Carries a refusal out of the transaction, whose own result reports only storage errors.
        // Returning an empty result after setting it ends the transaction without an insert.
        std::optional<Reply> refused;
        auto stored = in_transaction(call.db, [&]() -> Result<void> {
            // Must come before the recount. Without the lock two requests could both count nine
            // rows, both insert, and leave eleven.
            MIRVAK_TRY(lock_user_rows(call.db, user_id));
            // Counted again under the lock: another instance may have added meanwhile.
            MIRVAK_TRY_ASSIGN(const auto recount, call.db.run("SELECT COUNT(*) FROM raid_targets WHERE user_id = $1", { user_id }));
            if (static_cast<std::size_t>(recount.rows.at(0).integer(0)) >= call.context.settings.max_raid_targets) {
                refused = Reply::refuse(422, "max_targets_reached", "You can save up to 10 raid targets.");
                return {};
            }
            // The same name may have been added since the check at the top; the conflict clause
            // then keeps the first row and the request still answers the list.
            MIRVAK_TRY(call.db.run("INSERT INTO raid_targets (user_id, target_channel_name, target_user_id, display_name, "
                                   "profile_image_url, added_at) VALUES ($1, $2, $3, $4, $5, $6) "
                                   "ON CONFLICT (user_id, target_channel_name) DO NOTHING",
                { user_id, login, (*found)->id, (*found)->display_name, (*found)->profile_image_url, unix_now() }));
            return {};
        });
        if (!stored)
            return storage_failure(stored.error());
        if (refused)
            return *refused;
    }
    return answer_list(call);
}

// Needs neither Twitch nor a check of the name's form: a name that is not on the list deletes
// nothing and still gets the current list, so a replayed removal succeeds as well.
Reply remove_target(const EndpointCall& call)
{
    const auto name = text_member(call.body, "target_channel_name", { .max_chars = 64 });
    if (!name)
        return name.error();
    auto removed = call.db.run("DELETE FROM raid_targets WHERE user_id = $1 AND target_channel_name = $2",
        { call.caller.user_id, normalise_login(*name) });
    if (!removed)
        return storage_failure(removed.error());
    return answer_list(call);
}

}

// Each action answers the full target list on success, so the client can treat the three replies
// alike.
Reply handle_raid_targets(const EndpointCall& call)
{
    const auto action = text_member(call.body, "action", { .max_chars = 32 });
    if (!action)
        return action.error();
    if (*action == "list")
        return answer_list(call);
    if (*action == "add")
        return add_target(call);
    if (*action == "remove")
        return remove_target(call);
    return Reply::refuse(400, "invalid_action", "Unknown action.");
}

}
