// `/desktopAppMode.php`: the operating mode and moderated channel of the user. The cooldown
// between changes is a conditional update on the user's row, so every instance on the same
// database agrees and two simultaneous changes cannot both pass.

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "identity/twitch_names.h"

namespace mirvak::service {

namespace {

// The conditional updates below can only match a row that exists, so both changing handlers call
// this before them. An existing row keeps its mode, channel and change time, so calling it again,
// or from two requests at once, alters nothing.
Result<void> ensure_account(Connection& db, const std::string& user_id)
{
    MIRVAK_TRY(db.run("INSERT INTO accounts (user_id) VALUES ($1) ON CONFLICT (user_id) DO NOTHING", { user_id }));
    return {};
}

struct ModeState {
    std::string mode;
    std::string target_id;
    std::string target_name;
};

// A user who has no row yet reads as a streamer without a target channel. Reading does not create
// the row; only the changing handlers do.
Result<ModeState> read_state(Connection& db, const std::string& user_id)
{
    MIRVAK_TRY_ASSIGN(const auto rows,
        db.run("SELECT app_mode, target_broadcaster_id, target_channel_name FROM accounts WHERE user_id = $1", { user_id }));
    if (rows.rows.empty())
        return ModeState { "streamer", "", "" };
    const auto& row = rows.rows.front();
    return ModeState { row.text(0), row.text(1), row.text(2) };
}

// Reads the row again instead of echoing the request, so after a change the client sees what is
// stored, including a target channel kept from earlier.
Reply answer_state(const EndpointCall& call)
{
    auto state = read_state(call.db, call.caller.user_id);
    if (!state)
        return storage_failure(state.error());
    return Reply::ok({ { "state",
        { { "app_mode", state->mode }, { "target_broadcaster_id", state->target_id },
            { "target_channel_name", state->target_name } } } });
}

// Used both for the early check and for an update that matched no row. The 409 does not depend on
// the second query: if that fails or finds no row, the refusal goes out without "retry_after".
Reply cooldown_refusal(const EndpointCall& call)
{
    auto reply = Reply::refuse(409, "mode_change_cooldown_active", "Please wait before changing modes again.");
    auto changed = call.db.run("SELECT mode_changed_at FROM accounts WHERE user_id = $1", { call.caller.user_id });
    if (changed && !changed->rows.empty()) {
        // With a change at 1000 and a cooldown of 60, a request at 1045 is told 15. The floor of 1
        // covers a cooldown that runs out between the refusal and this read, which would otherwise
        // give zero or less.
        const auto until = changed->rows.front().integer(0) + call.context.settings.mode_cooldown.count();
        reply.body["retry_after"] = std::max<std::int64_t>(1, until - unix_now());
    }
    return reply;
}

// The latest change time that still permits a new change. At 1100 with a cooldown of 60 this is
// 1040: a change made at 1040 may be followed by another, one made at 1041 may not. Updates test
// `<=` and the early check tests `>`, so the two must stay exact opposites.
std::int64_t cooldown_threshold(const EndpointCall& call)
{
    return unix_now() - call.context.settings.mode_cooldown.count();
}

Reply set_mode(const EndpointCall& call)
{
    const auto mode = text_member(call.body, "mode", { .max_chars = 32 });
    if (!mode)
        return mode.error();
    if (*mode != "streamer" && *mode != "moderator" && *mode != "viewer")
        return Reply::refuse(400, "invalid_mode", "Unknown mode.");
    if (auto created = ensure_account(call.db, call.caller.user_id); !created)
        return storage_failure(created.error());
    auto state = read_state(call.db, call.caller.user_id);
    if (!state)
        return storage_failure(state.error());
    // Asking for the mode already in force is not a change: it is neither refused by a running
    // cooldown nor does it start a new one.
    if (state->mode == *mode)
        return answer_state(call);
    // The moderated channel stays stored when leaving moderator mode, so coming back restores it.
    auto changed = call.db.run("UPDATE accounts SET app_mode = $2, mode_changed_at = $3 WHERE user_id = $1 AND mode_changed_at <= $4",
        { call.caller.user_id, *mode, unix_now(), cooldown_threshold(call) });
    if (!changed)
        return storage_failure(changed.error());
    // The row was ensured above, so no affected row means the time condition failed. That also
    // covers another request that changed the mode after the state was read here.
    if (changed->affected_rows == 0)
        return cooldown_refusal(call);
    return answer_state(call);
}

// Switches to moderator mode and stores the channel in one step. Unlike `set_mode`, naming the
// channel already stored still counts as a change and starts the cooldown anew.
Reply set_moderator_target(const EndpointCall& call)
{
    const auto target_id = text_member(call.body, "target_broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!target_id)
        return target_id.error();
    if (!is_user_id(*target_id))
        return Reply::refuse(400, "invalid_target_broadcaster_id", "The target channel id is not a Twitch user id.");
    const auto target_name = text_member(call.body, "target_channel_name", { .max_chars = 64 });
    if (!target_name)
        return target_name.error();
    const auto login = normalise_login(*target_name);
    if (!is_channel_login(login))
        return Reply::refuse(400, "invalid_channel_name", "That is not a valid Twitch channel name.");

    if (auto created = ensure_account(call.db, call.caller.user_id); !created)
        return storage_failure(created.error());
    // Refuse early when a change would be refused anyway, before asking Twitch.
    auto waiting = call.db.run("SELECT 1 FROM accounts WHERE user_id = $1 AND mode_changed_at > $2",
        { call.caller.user_id, cooldown_threshold(call) });
    if (!waiting)
        return storage_failure(waiting.error());
    // A row here means the last change is newer than the threshold. This check only spares the
    // Twitch lookup; the conditional update further down makes the decision.
    if (!waiting->rows.empty())
        return cooldown_refusal(call);

    // The result has two levels: a failed lookup answers 502, while an answered lookup holding
    // false is a definite no and answers 403.
    auto moderates = call.context.helix->moderates(call.caller, *target_id);
    if (!moderates)
        return lookup_failure(moderates.error());
    if (!*moderates)
        return Reply::refuse(403, "target_not_moderated", "Twitch does not list you as a moderator of that channel.");

    // The time condition is tested again because another request may have changed the mode during
    // the Twitch lookup. Mode, channel id, name and change time are written together, so no reader
    // finds the new mode with the old channel.
    auto changed = call.db.run("UPDATE accounts SET app_mode = 'moderator', target_broadcaster_id = $2, target_channel_name = $3, "
                               "mode_changed_at = $4 WHERE user_id = $1 AND mode_changed_at <= $5",
        { call.caller.user_id, *target_id, login, unix_now(), cooldown_threshold(call) });
    if (!changed)
        return storage_failure(changed.error());
    if (changed->affected_rows == 0)
        return cooldown_refusal(call);
    return answer_state(call);
}

}

Reply handle_app_mode(const EndpointCall& call)
{
    // The error of `text_member` is already a finished Reply, so it is returned as it is; database
    // errors have to pass through `storage_failure` first.
    const auto action = text_member(call.body, "action", { .max_chars = 32 });
    if (!action)
        return action.error();
    if (*action == "get")
        return answer_state(call);
    if (*action == "setMode")
        return set_mode(call);
    if (*action == "setModeratorTarget")
        return set_moderator_target(call);
    return Reply::refuse(400, "invalid_action", "Unknown action.");
}

}
