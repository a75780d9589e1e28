// The credential commands' own rules, against a store that can be told to fail the way the
// Secret Service does when it goes away mid-session.

#include "app/app_config.h"
#include "app/event_bus.h"
#include "host_test_support.h"
#include "plugins/credentials/credentials_plugin.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvak {
namespace {

using testing::call;
using testing::error_of;

// An in-memory store that calls back before it returns, so the tests can read an answer without
// waiting. Setting gone makes all three operations fail but leaves the entries alone, which lets a
// test look at what was kept.
struct FlakyStore final : CredentialStore {
    void read(const std::string& key, ValueCallback done) override
    {
        if (gone)
            return done(fail("The credential store did not answer: the Secret Service is gone"));
        auto it = entries.find(key);
        // A missing key is a successful answer that holds no value, which is distinct from the
        // failure above.
        done(it == entries.end() ? std::optional<std::string>() : std::optional(it->second));
    }
    void write(const std::string& key, const std::string& value, DoneCallback done) override
    {
        if (gone)
            return done(fail("The credential store did not answer: the Secret Service is gone"));
        entries[key] = value;
        done({});
    }
    void remove(const std::string& key, DoneCallback done) override
    {
        if (gone)
            return done(fail("The credential store did not answer: the Secret Service is gone"));
        // Erasing a key that is not there does nothing and still reports success.
        entries.erase(key);
        done({});
    }
    std::map<std::string, std::string> entries;
    bool gone { false };
};

class CredentialCommands : public ::testing::Test {
protected:
    CredentialCommands()
    {
        // The context holds a pointer to the store, so setting store.gone in a test takes effect
        // on the commands already registered.
        context.credentials = &store;
        register_credentials(dispatcher, context);
    }

    // Order matters: members are built from top to bottom, and events and context are given
    // references to the ones above them. The dispatcher comes last, so it is destroyed first,
    // while everything its commands use still exists.
    AppConfig config = make_app_config();
    testing::FakePlatform platform;
    EventBus events { platform };
    FlakyStore store;
    PluginContext context { config, platform, events, AppPaths {} };
    Dispatcher dispatcher;
};

// "Not stored" is null; a store that stopped answering is an error, never null or success, so
// the dashboard cannot mistake it for a user who never connected.
TEST_F(CredentialCommands, AStoreThatWentAwayIsAnErrorNotAnEmptyAnswer)
{
    ASSERT_TRUE(call(dispatcher, "credentials.set", { { "key", "twitch_access_token" }, { "value", "t0ken" } }));
    // This key was never set, so the healthy store answers null; it is the baseline for the
    // failures below.
    EXPECT_TRUE(call(dispatcher, "credentials.get", { { "key", "twitch_refresh_token" } }).value().is_null());

    store.gone = true;
    // Covers reading, deleting and setting to an empty value, which means removal. Each has to
    // pass on the store's own error text.
    for (const auto& [command, args] : std::initializer_list<std::pair<const char*, Json>> {
             { "credentials.get", { { "key", "twitch_access_token" } } },
             { "credentials.delete", { { "key", "twitch_access_token" } } },
             { "credentials.set", { { "key", "twitch_access_token" }, { "value", "" } } },
         })
        EXPECT_EQ(error_of(call(dispatcher, command, args)), "The credential store did not answer: the Secret Service is gone") << command;
    // The token is still there, so reporting success for a removal would have been false.
    EXPECT_EQ(store.entries.at("twitch_access_token"), "t0ken");
}

TEST_F(CredentialCommands, RefusesAValueItCannotStoreWhole)
{
    // The length of 7 keeps the part after the NUL; without it the string would be just "abc" and
    // the refusal would not be reached.
    auto answer = call(dispatcher, "credentials.set", { { "key", "twitch_client_secret" }, { "value", std::string("abc\0def", 7) } });
    EXPECT_EQ(error_of(answer), "A credential value cannot contain a NUL character; nothing was stored");
    // Not even the leading "abc" may be stored, since a shortened secret would look like a valid
    // one.
    EXPECT_TRUE(store.entries.empty());
}

}
}
