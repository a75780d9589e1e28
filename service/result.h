#pragma once
// Error propagation for the service: every fallible operation answers Result<T>. The message is
// for the operator's log and never carries a token or other secret.

#include <expected>
#include <string>
#include <utility>

namespace mirvak::service {

struct Error {
    std::string message;
};

template<typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error { std::move(message) });
}

}
