#pragma once
// Reading the flat JSON bodies the clients send: a depth limit while parsing, then typed member
// reads that answer a refusal instead of throwing.

#include "common/utf8.h"    // utf8_length: invalid UTF-8 counts as no text at all
#include "http/reply.h"
#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak::service {

inline constexpr int max_json_depth = 8;

Expected<nlohmann::json, Reply> parse_json_object(std::string_view text);

struct TextRule {
    bool required { true };
    std::size_t max_chars { 256 };
    // Ids may arrive as numbers; they are read as their decimal text.
    bool accept_number { false };
};

// A missing optional member reads as empty text.
Expected<std::string, Reply> text_member(const nlohmann::json& body, std::string_view name, TextRule rule = {});

// A positive row id given as decimal text; nothing for anything else, including overflow.
std::optional<std::int64_t> row_id(std::string_view text);

}
