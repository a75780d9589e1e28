#pragma once
// Error propagation for the host: every fallible operation answers Result<T>; the error is a
// text that can be handed to a page unchanged, so it must never carry a secret. A std::expected
// alias cannot carry [[nodiscard]] itself, so every function that answers a Result is declared
// [[nodiscard]]: a dropped error is a compile error in the core (-Werror).

#include <expected>
#include <string>
#include <utility>

namespace mirvak {

struct Error {
    std::string message;
};

template<typename T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error { std::move(message) });
}

}
