#pragma once
// The one percent-decoder of the host and the service: the host reads local-file addresses with
// it, the service request paths and queries.

#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

// The value of one hexadecimal digit in either case; -1 for any other character.
int hex_digit_value(char c);

// What a "+" stands for: in a query (form encoding) a space, anywhere else itself.
enum class PlusSign {
    literal,
    space,
};

// Replaces every "%XY" by the byte it encodes. Nothing when a "%" is not followed by two hex
// digits: the text is malformed and each caller refuses it. The decoded bytes are not judged
// here (an encoded NUL included): which bytes a name may hold is the caller's rule.
std::optional<std::string> percent_decode(std::string_view text, PlusSign plus);

}
