#pragma once
// Reading the flat JSON bodies the clients send: a depth limit while parsing, then typed member
// reads that answer a refusal instead of throwing.

#include "http/reply.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak::service {

inline constexpr int max_json_depth = 8;

std::expected<nlohmann::json, Reply> parse_json_object(std::string_view text);

struct TextRule {
    bool required { true };
    std::size_t max_chars { 256 };
    // Ids may arrive as numbers; they are read as their decimal text.
    bool accept_number { false };
};

// A missing optional member reads as empty text.
std::expected<std::string, Reply> text_member(nlohmann::json const& body, std::string_view name, TextRule rule = {});

// Length in Unicode code points; invalid UTF-8 counts as no text at all.
std::optional<std::size_t> utf8_length(std::string_view text);

bool is_channel_login(std::string_view text);
bool is_user_id(std::string_view text);

// Lower-cases and removes surrounding blanks and one leading "@", as the dashboard does.
std::string normalise_login(std::string_view text);

}

namespace mirvak::service {

// A positive row id given as decimal text; nothing for anything else, including overflow.
std::optional<std::int64_t> row_id(std::string_view text);

}
