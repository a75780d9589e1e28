// `/desktopViewerChannels.php`: the user's bookmarks for viewer mode, at most ten, shared with the
// web dashboard. Add and remove are idempotent like the raid targets'.

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "identity/twitch_names.h"

namespace mirvak::service {

namespace {

// Add and remove end here too, so a client gets the whole list as it stands after the change, not
// just the row it touched.
Reply answer_list(const EndpointCall& call)
{
    // Times are whole seconds, so two channels added in the same second tie; the login breaks the
    // tie and keeps the order the same from call to call.
    auto rows = call.db.run("SELECT channel_id, channel_login, added_at FROM viewer_channels WHERE user_id = $1 "
                            "ORDER BY added_at, channel_login",
        { call.caller.user_id });
    if (!rows)
        return storage_failure(rows.error());
    auto channels = nlohmann::json::array();
    for (const auto& row : rows->rows) {
        const std::time_t added = row.integer(2);
        char stamp[32] {};
        std::tm parts {};
        // The trailing Z in the format promises UTC, which gmtime_r gives. It fills a local
        // struct, so calls on other threads cannot overwrite it.
        gmtime_r(&added, &parts);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
        channels.push_back({ { "channel_id", row.text(0) }, { "channel_login", row.text(1) }, { "added_at", stamp } });
    }
    return Reply::ok({ { "channels", std::move(channels) } });
}

Reply add_channel(const EndpointCall& call)
{
    const auto name = text_member(call.body, "channel_login", { .max_chars = 64 });
    if (!name)
        return name.error();
    // The name is normalised before it is checked, looked up or stored. Removal normalises too, so
    // both reach the same row however the client spelt it.
    const auto login = normalise_login(*name);
    if (!is_channel_login(login))
        return Reply::refuse(400, "invalid_channel_name", "That is not a valid Twitch channel name.");

    // A channel already saved is answered before the Twitch lookup and the limit, so a repeated
    // add succeeds even on a full list and costs no outside call.
    const auto& user_id = call.caller.user_id;
    auto existing = call.db.run("SELECT 1 FROM viewer_channels WHERE user_id = $1 AND channel_login = $2", { user_id, login });
    if (!existing)
        return storage_failure(existing.error());
    if (!existing->rows.empty())
        return answer_list(call);

    // Two kinds of failure: the outer error means the lookup itself failed, an empty result inside
    // means Twitch answered and knows no such login. The lookup comes before the transaction, so
    // no lock is held while waiting on the network.
    auto found = call.context.helix->user_by_login(call.caller, login);
    if (!found)
        return lookup_failure(found.error());
    if (!*found)
        return Reply::refuse(422, "channel_not_found", "Twitch has no channel of that name.");

    // The lambda's own result carries storage errors only, so a refusal for a full list travels
    // out through this variable.
    std::optional<Reply> refused;
    auto stored = in_transaction(call.db, [&]() -> Result<void> {
        // The lock must come before the count. With a limit of ten, two adds that both counted
        // nine could otherwise both insert and leave eleven.
        MIRVAK_TRY(lock_user_rows(call.db, user_id));
        MIRVAK_TRY_ASSIGN(const auto count, call.db.run("SELECT COUNT(*) FROM viewer_channels WHERE user_id = $1", { user_id }));
        if (static_cast<std::size_t>(count.rows.at(0).integer(0)) >= call.context.settings.max_viewer_channels) {
            refused = Reply::refuse(422, "max_channels_reached", "You can save up to 10 channels.");
            return {};
        }
        // The same channel may have been added since the check above; the existing row then stays,
        // with its first added_at, and the call still succeeds.
        MIRVAK_TRY(call.db.run("INSERT INTO viewer_channels (user_id, channel_login, channel_id, added_at) "
                               "VALUES ($1, $2, $3, $4) ON CONFLICT (user_id, channel_login) DO NOTHING",
            { user_id, login, (*found)->id, unix_now() }));
        return {};
    });
    if (!stored)
        return storage_failure(stored.error());
    if (refused)
        return *refused;
    return answer_list(call);
}

Reply remove_channel(const EndpointCall& call)
{
    const auto name = text_member(call.body, "channel_login", { .max_chars = 64 });
    if (!name)
        return name.error();
    // Deleting a row that is not there is no error: the answer is then the unchanged list.
    auto removed = call.db.run("DELETE FROM viewer_channels WHERE user_id = $1 AND channel_login = $2",
        { call.caller.user_id, normalise_login(*name) });
    if (!removed)
        return storage_failure(removed.error());
    return answer_list(call);
}

}

Reply handle_viewer_channels(const EndpointCall& call)
{
    const auto action = text_member(call.body, "action", { .max_chars = 32 });
    if (!action)
        return action.error();
    if (*action == "list")
        return answer_list(call);
    if (*action == "add")
        return add_channel(call);
    if (*action == "remove")
        return remove_channel(call);
    return Reply::refuse(400, "invalid_action", "Unknown action.");
}

}
