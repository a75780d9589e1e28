// The shared percent-decoder of common/percent_encoding.h, and the local-file rule the host lays
// over it: only an encoded NUL is refused there, never a "%" that was itself encoded.

#include "common/percent_encoding.h"
#include "page_rules/local_files.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace mirvak {
namespace {

using namespace std::string_literals;

// The rows test the edges of the three digit runs: '/' and ':' sit just outside '0' to '9', '@'
// and 'G' outside 'A' to 'F', and '`' and 'g' outside 'a' to 'f'. A check that is off by one at
// either end fails here.
TEST(HexDigitValue, ReadsBothCasesAndNothingElse)
{
    for (const auto& [c, value] : std::initializer_list<std::pair<char, int>> {
             { '0', 0 }, { '9', 9 }, { 'a', 10 }, { 'f', 15 }, { 'A', 10 }, { 'F', 15 },
             // The neighbours of each run in ASCII, and bytes outside it.
             { '/', -1 }, { ':', -1 }, { '`', -1 }, { 'g', -1 }, { '@', -1 }, { 'G', -1 },
             { '\0', -1 }, { '\xC3', -1 }, { '\xFF', -1 } })
        EXPECT_EQ(hex_digit_value(c), value) << "character code " << static_cast<int>(static_cast<unsigned char>(c));
}

// The plus field says whether '+' stands for itself, as in a path, or for a space, as in a query.
struct DecodeCase {
    const char* title;
    std::string text;
    PlusSign plus;
    std::optional<std::string> decoded;    // nullopt: refused
};

class PercentDecoding : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(PercentDecoding, DecodesEscapesAndRefusesBrokenOnes)
{
    const auto& row = GetParam();
    // One comparison serves both kinds of row: an empty optional equals only another empty one, so
    // a refusal cannot pass for an empty text.
    EXPECT_EQ(percent_decode(row.text, row.plus), row.decoded);
}

// Decoding is a single pass: in "%2541" the "%25" gives "%", and the "41" after it is left alone.
// One broken escape refuses the whole text, even after good ones. The NUL row needs the s suffix,
// because a plain literal would end at the NUL. A literal '+' becomes a space in query mode, but
// "%2B" still gives a plus.
INSTANTIATE_TEST_SUITE_P(PercentEncoding, PercentDecoding,
    ::testing::Values(
        DecodeCase { "plain_text_unchanged", "/home/u/a.png", PlusSign::literal, "/home/u/a.png" },
        DecodeCase { "empty", "", PlusSign::space, "" },
        DecodeCase { "escapes_in_both_cases", "%2Fhome%2fu%20x", PlusSign::literal, "/home/u x" },
        DecodeCase { "multibyte_character", "caf%C3%A9", PlusSign::literal, "caf\xC3\xA9" },
        DecodeCase { "encoded_percent_decoded_once", "%2541", PlusSign::literal, "%41" },
        // Which bytes a name may hold is the caller's rule, an encoded NUL included.
        DecodeCase { "encoded_nul_kept", "a%00b", PlusSign::literal, "a\0b"s },
        DecodeCase { "truncated_escape", "%4", PlusSign::literal, std::nullopt },
        DecodeCase { "escape_cut_at_the_end", "a.png%", PlusSign::literal, std::nullopt },
        DecodeCase { "not_hex", "%zz", PlusSign::literal, std::nullopt },
        DecodeCase { "second_digit_not_hex", "%4g", PlusSign::space, std::nullopt },
        DecodeCase { "bad_escape_after_good_text", "ok%2Fthen%x1", PlusSign::literal, std::nullopt },
        DecodeCase { "plus_is_itself_in_a_path", "a+b", PlusSign::literal, "a+b" },
        DecodeCase { "plus_is_a_space_in_a_query", "a+b+", PlusSign::space, "a b " },
        DecodeCase { "encoded_plus_stays_a_plus", "a%2Bb", PlusSign::space, "a+b" }),
    [](const auto& info) { return std::string(info.param.title); });

// "%2500.png" decodes to the visible text "%00.png", which holds no NUL byte and passes, while
// "a%00.png" would yield a real NUL and is refused.
TEST(LocalFileAddressDecoding, RefusesAnEncodedNulOnly)
{
    struct Case {
        std::string text;
        std::optional<std::string> decoded;    // nullopt: refused
    };
    for (const auto& [text, decoded] : {
             Case { "%2Fhome%2Fu%2Fa+b.png", "/home/u/a+b.png" },
             Case { "%2500.png", "%00.png" },
             Case { "a%00.png", std::nullopt },
             Case { "%00", std::nullopt },
             Case { "%4", std::nullopt },
             Case { "%zz", std::nullopt },
         }) {
        // The call without a plus mode returns a result that carries an error message, and it
        // leaves '+' as it is.
        const auto result = percent_decode(text);
        if (decoded) {
            ASSERT_TRUE(result) << text << ": " << result.error().message;
            EXPECT_EQ(*result, *decoded);
        } else {
            ASSERT_FALSE(result) << text;
            // An encoded NUL and a malformed escape give the same message, so callers cannot tell
            // them apart by it.
            EXPECT_EQ(result.error().message, "Invalid escape in local file address");
        }
    }
}

}
}
