// `/themesApi.php`: the official colour schemes for everybody, and each user's personal schemes.
// A scheme is kept as its JSON record (nickname and the 21 colours); colours must be "#" and six
// hex digits, so a stored scheme can never carry markup or script into another page.

#include "endpoints/endpoints.h"
#include "http/request_body.h"

#include <algorithm>
#include <array>

namespace mirvak::service {

namespace {

// Each name serves three times: as the member read from the request, as the key in the stored
// record, and as the end of a refusal code such as "invalid_bgcolor". Only the members named here
// and the nickname are copied, so anything else in the request is dropped. Renaming an entry would
// leave stored schemes with the old key.
constexpr std::array<std::string_view, 21> colour_fields {
    "refresh_bg",
    "refresh_text",
    "timing_bar",
    "bgcolor",
    "bordercolor",
    "headercolor",
    "buttoncolor",
    "button_text",
    "viewercolor",
    "viewer_bg",
    "modcolor",
    "mod_bg",
    "botcolor",
    "bot_bg",
    "client_text",
    "small_text",
    "symbols",
    "small_data",
    "link_color",
    "offline_color",
    "cellbackground",
};

// The size test comes first, so an empty text is never indexed. "#1a2B3c" passes; the short form
// "#fff" does not. The cast matters because `std::isxdigit` is undefined for negative char values.
bool is_hex_colour(std::string_view text)
{
    return text.size() == 7 && text[0] == '#'
        && std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

Result<nlohmann::json> official_list(Connection& db)
{
    MIRVAK_TRY_ASSIGN(const auto rows, db.run("SELECT scheme FROM official_schemes ORDER BY position"));
    auto list = nlohmann::json::array();
    for (const auto& row : rows.rows) {
        // With exceptions turned off, broken JSON gives a discarded value, which is not an object.
        // One unreadable row is thus left out and the rest of the list still goes out.
        auto scheme = nlohmann::json::parse(row.text(0), nullptr, false);
        if (scheme.is_object())
            list.push_back(std::move(scheme));
    }
    return list;
}

Result<nlohmann::json> personal_list(Connection& db, const std::string& user_id)
{
    MIRVAK_TRY_ASSIGN(const auto rows, db.run("SELECT id, scheme FROM personal_schemes WHERE user_id = $1 ORDER BY id", { user_id }));
    auto list = nlohmann::json::array();
    for (const auto& row : rows.rows) {
        auto scheme = nlohmann::json::parse(row.text(1), nullptr, false);
        if (!scheme.is_object())
            continue;
        // The id comes from the row, not from the record: the insert stores the JSON before the
        // database has given the row its id. Clients send this id back to change or delete the
        // scheme.
        scheme["id"] = row.integer(0);
        list.push_back(std::move(scheme));
    }
    return list;
}

// Answers both lists or a storage failure, never one list alone. Saving a scheme ends here too, so
// the client receives the new scheme with its id.
Reply catalog(const EndpointCall& call)
{
    auto official = official_list(call.db);
    if (!official)
        return storage_failure(official.error());
    auto personal = personal_list(call.db, call.caller.user_id);
    if (!personal)
        return storage_failure(personal.error());
    return Reply::ok({ { "schemes", { { "official", std::move(*official) }, { "personal", std::move(*personal) } } } });
}

}

// Has no caller, so the reply carries no "personal" member at all, rather than an empty list.
Reply handle_official_schemes(ServiceContext&, Connection& db)
{
    auto official = official_list(db);
    if (!official)
        return storage_failure(official.error());
    return Reply::ok({ { "schemes", { { "official", std::move(*official) } } } });
}

Reply handle_scheme_catalog(const EndpointCall& call)
{
    return catalog(call);
}

// Creates a scheme or replaces one, depending on whether the request has an id. The nickname and
// every colour are checked before the first write, so a refused request leaves the stored scheme
// as it was.
Reply handle_scheme_save(const EndpointCall& call)
{
    const auto action = text_member(call.body, "action", { .max_chars = 16 });
    if (!action)
        return action.error();
    if (*action != "save")
        return Reply::refuse(400, "invalid_action", "Unknown action.");
    auto nickname = text_member(call.body, "nickname", { .max_chars = 32 });
    if (!nickname)
        return nickname.error();
    // A blank nickname must be caught before the trimming, which needs a valid start. For "  Sea
    // " the first kept position is 2 and the last is 4, so three characters remain. The limit of
    // 32 was applied to the untrimmed text.
    const auto first = nickname->find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return Reply::refuse(400, "missing_nickname", "Enter a name for this personal scheme.");
    *nickname = nickname->substr(first, nickname->find_last_not_of(" \t\r\n") - first + 1);

    // Built from this request alone. On an update it replaces the whole record, so a colour the
    // client leaves out disappears from the stored scheme instead of keeping its earlier value.
    nlohmann::json scheme { { "nickname", *nickname } };
    // A colour left out is filled with Ocean's by every page that shows the scheme.
    for (auto field : colour_fields) {
        auto colour = text_member(call.body, field, { .required = false, .max_chars = 7 });
        if (!colour)
            return colour.error();
        // An empty colour counts as left out: it gets no key in the record and is not refused.
        if (colour->empty())
            continue;
        if (!is_hex_colour(*colour))
            return Reply::refuse(400, "invalid_" + std::string(field), "The colour " + std::string(field) + " must be # and six hex digits.");
        // Stores one spelling per colour: "#1a2b3c" and "#1A2B3C" both become "#1A2B3C". The
        // leading "#" is unaffected.
        std::ranges::transform(*colour, colour->begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        scheme[std::string(field)] = *colour;
    }

    const auto id = text_member(call.body, "id", { .required = false, .max_chars = 20, .accept_number = true });
    if (!id)
        return id.error();
    const auto& user_id = call.caller.user_id;
    // Changing an existing scheme adds no row, so this path needs neither the limit nor the user's
    // lock.
    if (!id->empty()) {
        // An id that cannot be a row id gets the same 404 as one that matches no row.
        const auto parsed = row_id(*id);
        if (!parsed)
            return Reply::refuse(404, "scheme_not_found", "That scheme does not exist.");
        // Only the owner's row matches, so another user's id is simply not found.
        auto updated = call.db.run("UPDATE personal_schemes SET scheme = $3, updated_at = $4 WHERE id = $1 AND user_id = $2",
            { *parsed, user_id, scheme.dump(), unix_now() });
        if (!updated)
            return storage_failure(updated.error());
        if (updated->affected_rows == 0)
            return Reply::refuse(404, "scheme_not_found", "That scheme does not exist.");
        return catalog(call);
    }

    // Holds the limit refusal until the transaction has ended, because its result can only report
    // storage errors.
    std::optional<Reply> refused;
    auto stored = in_transaction(call.db, [&]() -> Result<void> {
        // Taken before counting, so that count and insert act as one step for this user. Otherwise
        // two saves arriving one below the limit could both pass and exceed it.
        MIRVAK_TRY(lock_user_rows(call.db, user_id));
        MIRVAK_TRY_ASSIGN(const auto count, call.db.run("SELECT COUNT(*) FROM personal_schemes WHERE user_id = $1", { user_id }));
        if (static_cast<std::size_t>(count.rows.at(0).integer(0)) >= call.context.settings.max_personal_schemes) {
            refused = Reply::refuse(422, "max_schemes_reached", "You have reached the limit of personal schemes.");
            return {};
        }
        MIRVAK_TRY(call.db.run("INSERT INTO personal_schemes (user_id, scheme, updated_at) VALUES ($1, $2, $3)",
            { user_id, scheme.dump(), unix_now() }));
        return {};
    });
    if (!stored)
        return storage_failure(stored.error());
    if (refused)
        return *refused;
    return catalog(call);
}

// Answers a plain success without the catalog, unlike saving.
Reply handle_scheme_delete(const EndpointCall& call)
{
    const auto action = text_member(call.body, "action", { .max_chars = 16 });
    if (!action)
        return action.error();
    if (*action != "delete")
        return Reply::refuse(400, "invalid_action", "Unknown action.");
    const auto id = text_member(call.body, "id", { .max_chars = 20, .accept_number = true });
    if (!id)
        return id.error();
    const auto parsed = row_id(*id);
    if (!parsed)
        return Reply::refuse(404, "scheme_not_found", "That scheme does not exist.");
    // The user id in the condition keeps a caller from deleting another user's scheme by its
    // number.
    auto removed = call.db.run("DELETE FROM personal_schemes WHERE id = $1 AND user_id = $2", { *parsed, call.caller.user_id });
    if (!removed)
        return storage_failure(removed.error());
    // Covers an unknown id, another user's id and a scheme already deleted, so repeating a
    // successful delete answers 404.
    if (removed->affected_rows == 0)
        return Reply::refuse(404, "scheme_not_found", "That scheme does not exist.");
    return Reply::ok();
}

}
