#pragma once
// The operating system's credential store as the pages use it: one entry per key. The values are
// secrets (the Twitch client secret and tokens): they never go into a log line or an error text.
// Answers may arrive later, on the main thread. The core owns this interface; a backend
// implements it with the desktop's own store (platform/gtk/secret_credential_store.h).

#include "app/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

class CredentialStore {
public:
    using ValueCallback = std::function<void(Result<std::optional<std::string>>)>;
    using DoneCallback = std::function<void(Result<void>)>;

    virtual ~CredentialStore() = default;

    virtual void read(const std::string& key, ValueCallback done) = 0;
    virtual void write(const std::string& key, const std::string& value, DoneCallback done) = 0;
    virtual void remove(const std::string& key, DoneCallback done) = 0;
};

// Keys are short names such as "twitch_access_token".
bool is_valid_credential_key(std::string_view key);

}
