// Readying JSON text from a page for the parser: lone surrogates and runaway nesting.

#include "app/bridge_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace mirvak {
namespace {

struct JsonTextCase {
    const char* name;
    std::string text;
    std::string prepared;    // empty: refused
};

class PrepareJsonText : public ::testing::TestWithParam<JsonTextCase> { };

TEST_P(PrepareJsonText, RepairsLoneSurrogatesAndRefusesRunawayNesting)
{
    // A copy, because prepare_json_text repairs the text in place and the parameter is const.
    std::string text = GetParam().text;
    // The limit of 4 is what the refusal text and the two "levels" cases below are built around.
    auto prepared = prepare_json_text(text, 4);
    if (GetParam().prepared.empty()) {
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().message, "A host call may not nest more than 4 levels deep");
        return;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(text, GetParam().prepared);
    // The parser rejects lone surrogates, so a successful parse confirms that the repair left
    // valid JSON.
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepareJsonText,
    ::testing::Values(
        JsonTextCase { "lone_high", R"({"a":"x\ud800y"})", R"({"a":"x\ufffdy"})" },
        JsonTextCase { "lone_low_in_a_key", R"({"\uDC00":1})", R"({"\ufffd":1})" },
        JsonTextCase { "high_at_the_end", R"(["\ud83d"])", R"(["\ufffd"])" },
        JsonTextCase { "two_highs", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])" },
        JsonTextCase { "pair_kept", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])" },
        // An escaped backslash followed by the letters "ud800" is text, not an escape.
        JsonTextCase { "escaped_backslash", R"(["\\ud800"])", R"(["\\ud800"])" },
        JsonTextCase { "brackets_in_strings_do_not_nest", R"([["[[[[[{{{{"]])", R"([["[[[[[{{{{"]])" },
        JsonTextCase { "four_levels", R"([[[{}]]])", R"([[[{}]]])" },
        JsonTextCase { "five_levels", R"([[[[{}]]]])", "" }),
    [](const auto& info) { return std::string(info.param.name); });

}
}
