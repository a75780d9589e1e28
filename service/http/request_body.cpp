#include "http/request_body.h"

#include <algorithm>

namespace mirvak::service {

namespace {

struct TooDeep { };

bool holds_nul(nlohmann::json const& value)
{
    if (value.is_string())
        return value.get_ref<std::string const&>().find('\0') != std::string::npos;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            if (key.find('\0') != std::string::npos || holds_nul(member))
                return true;
        }
        return false;
    }
    if (value.is_array())
        return std::ranges::any_of(value, [](nlohmann::json const& element) { return holds_nul(element); });
    return false;
}

}

std::expected<nlohmann::json, Reply> parse_json_object(std::string_view text)
{
    try {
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
    } catch (TooDeep const&) {
        return std::unexpected(Reply::refuse(400, "invalid_json", "The request body is nested too deeply."));
    } catch (nlohmann::json::exception const&) {
        return std::unexpected(Reply::refuse(400, "invalid_json", "The request body is not valid JSON."));
    }
}

std::optional<std::size_t> utf8_length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
            : (lead >> 4) == 0xE                                  ? 3
            : (lead >> 3) == 0x1E                                 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return std::nullopt;
        }
        i += length;
        ++count;
    }
    return count;
}

std::expected<std::string, Reply> text_member(nlohmann::json const& body, std::string_view name, TextRule rule)
{
    auto const key = std::string(name);
    auto const found = body.find(key);
    if (found == body.end() || found->is_null()) {
        if (rule.required)
            return std::unexpected(Reply::refuse(400, "missing_" + key, "The member " + key + " is required."));
        return std::string();
    }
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
    if (rule.required && value.empty())
        return std::unexpected(Reply::refuse(400, "missing_" + key, "The member " + key + " is required."));
    return value;
}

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
    auto const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.starts_with('@'))
        text.remove_prefix(1);
    std::string login(text);
    std::ranges::transform(login, login.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return login;
}

}

#include <charconv>

namespace mirvak::service {

std::optional<std::int64_t> row_id(std::string_view text)
{
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0 || text[0] == '+')
        return std::nullopt;
    return value;
}

}
