#pragma once
// What the redirect at the end of Twitch's authorization-code flow says: a code to hand on, a
// sign-in Twitch refused or the user cancelled, or some other request (a favicon, a probe). The
// code itself is never looked into, and never logged.

#include <string>
#include <string_view>

namespace mirvak {

enum class RedirectKind {
    Code,       // the query carries `code=`: it goes to the pages as it stands
    Refused,    // the query reports `error=` instead
    Other,      // anything else
};

struct Redirect {
    RedirectKind kind { RedirectKind::Other };
    std::string query;     // the whole query, for Code
    std::string reason;    // Twitch's reason, readable and short, for Refused
};

// Reads the request line of an HTTP request (already decoded, lossily, as UTF-8).
Redirect read_redirect(std::string_view request_text);

// The request's first line without its line end.
std::string_view request_line_of(std::string_view request_text);

// The value of every `code` parameter replaced by as many asterisks, so a logged request line
// never shows an authorization code.
std::string mask_code_parameters(std::string_view request_line);

}
