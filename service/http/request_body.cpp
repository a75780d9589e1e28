/*
 * Turns raw request text into a checked JSON object and reads single members or ids from it.
 * Parsing settles the whole-body rules first: depth, valid JSON, an object at the top and no NUL
 * in any key or text. The member reads then apply each field's own rule. Bad input comes back as a
 * ready 400 refusal, or as nothing for an id.
 */
#include "http/request_body.h"

#include <algorithm>
#include <charconv>

namespace mirvak::service {

namespace {

// A type of its own, so the depth limit gets its own message. Returning false from the parser
// callback would only discard the value and read on.
struct TooDeep { };

// Goes through nested objects and arrays, keys included. The recursion stays shallow because
// parsing has already enforced the depth limit.
bool holds_nul(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key.find('\0') != std::string::npos || holds_nul(member))
                return true;
        }
        return false;
    }
    if (value.is_array())
        return std::ranges::any_of(value, [](const nlohmann::json& element) { return holds_nul(element); });
    return false;
}

}

Expected<nlohmann::json, Reply> parse_json_object(std::string_view text)
{
    try {
        // Runs during the parse, so a deeply nested body is abandoned at the first level past the
        // limit rather than built whole.
        auto guard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > max_json_depth)
                throw TooDeep {};
            return true;
        };
        auto parsed = nlohmann::json::parse(text, guard);
        if (!parsed.is_object())
            return std::unexpected(Reply::refuse(400, "invalid_json", "The request body must be a JSON object."));
        // PostgreSQL cannot store a NUL in text and would cut it there, while SQLite keeps it: a
        // text is refused rather than stored differently on the two.
        if (holds_nul(parsed))
            return std::unexpected(Reply::refuse(400, "invalid_text", "Text in the request must not contain a NUL character."));
        return parsed;
    } catch (const TooDeep&) {
        return std::unexpected(Reply::refuse(400, "invalid_json", "The request body is nested too deeply."));
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(Reply::refuse(400, "invalid_json", "The request body is not valid JSON."));
    }
}

Expected<std::string, Reply> text_member(const nlohmann::json& body, std::string_view name, TextRule rule)
{
    const auto key = std::string(name);
    const auto found = body.find(key);
    // An explicit null counts as missing, so a client may send either for an optional member.
    if (found == body.end() || found->is_null()) {
        if (rule.required)
            return std::unexpected(Reply::refuse(400, "missing_" + key, "The member " + key + " is required."));
        return std::string();
    }
    // With accept_number, 42 reads as "42", while 4.5 and true are still refused. The length limit
    // below applies to the resulting text and counts characters, not bytes.
    std::string value;
    if (found->is_string())
        value = found->get<std::string>();
    else if (rule.accept_number && found->is_number_integer())
        value = found->dump();
    else
        return std::unexpected(Reply::refuse(400, "invalid_" + key, "The member " + key + " must be text."));
    // nlohmann checks UTF-8 while parsing, so the length is defined.
    if (utf8_length(value).value_or(rule.max_chars + 1) > rule.max_chars)
        return std::unexpected(Reply::refuse(400, key + "_too_long",
            "The member " + key + " is longer than " + std::to_string(rule.max_chars) + " characters."));
    // Empty text in a required member gets the same reason as a missing one; an optional member
    // may be empty.
    if (rule.required && value.empty())
        return std::unexpected(Reply::refuse(400, "missing_" + key, "The member " + key + " is required."));
    return value;
}

std::optional<std::int64_t> row_id(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12x" parses as 12 but stops early, so it is refused.
    // Zero, negatives and values past 64 bits give nothing, while "007" reads as 7.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0 || text[0] == '+')
        return std::nullopt;
    return value;
}

}
