#pragma once
// Error propagation for the host and the service: every fallible operation answers Result<T>.
// The error is a text: the host hands it to a page unchanged and the service writes it to the
// operator's log, so it never carries a secret.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace mirvak {

struct Error {
    std::string message;
};

// std::expected that may not be dropped unread: an answer nobody looks at is a failure nobody
// hears of (a write that did not happen, a lock that was not taken), so the compiler refuses it.
template<typename T, typename E>
class [[nodiscard]] Expected : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
};

template<typename T = void>
using Result = Expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error { std::move(message) });
}

}

// Hands a failed result of `expression` on to the caller, unchanged; one line per fallible step
// instead of the three it takes to unwrap by hand:
//
//     MIRVAK_TRY(store.write(record));
//     MIRVAK_TRY_ASSIGN(auto rows, store.read(query));
//
// The enclosing function answers a Result (any T): only the error is passed on. The expression
// is evaluated once; a named Result passed in is copied from, never moved from. An expression
// that answers a reference into a temporary would dangle: pass the Result itself. TRY_ASSIGN
// declares a name in the enclosing block, so it cannot stand alone under an unbraced `if`.
#define MIRVAK_TRY(expression)                                                                            \
    do {                                                                                                  \
        if (auto&& mirvak_try_result = (expression); !mirvak_try_result)                                  \
            return std::unexpected(std::forward<decltype(mirvak_try_result)>(mirvak_try_result).error()); \
    } while (false)

// The name and the declaration cannot be put in parentheses: they are spliced in as written.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define MIRVAK_TRY_CONCAT_INNER(a, b) a##b
#define MIRVAK_TRY_CONCAT(a, b) MIRVAK_TRY_CONCAT_INNER(a, b)
#define MIRVAK_TRY_ASSIGN(declaration, expression) \
    MIRVAK_TRY_ASSIGN_WITH(MIRVAK_TRY_CONCAT(mirvak_try_value_, __COUNTER__), declaration, expression)
#define MIRVAK_TRY_ASSIGN_WITH(holder, declaration, expression) \
    auto holder = (expression);                                 \
    if (!holder)                                                \
        return std::unexpected(std::move(holder).error());      \
    declaration = std::move(*holder)
// NOLINTEND(bugprone-macro-parentheses)
