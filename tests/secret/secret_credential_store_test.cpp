// The credential store against a real Secret Service: the test session runs a private
// gnome-keyring on a private D-Bus, so nothing here touches the developer's own keyring.

#include "platform/gtk/secret_credential_store.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace mirvak::gtk {
namespace {

// Runs the main loop until the store's callback has answered.
template<typename Value>
Value wait_for(auto start)
{
    // Empty means "not answered yet", which keeps a failed result distinct from no result. The
    // callback writes through a reference to this local, which is sound because the function
    // returns only after the answer is in.
    std::optional<Value> answer;
    start([&](Value value) { answer = std::move(value); });
    // TRUE makes each pass sleep until there is an event instead of spinning. An answer given
    // during start skips the loop. There is no time limit, so the store has to answer on failure
    // too.
    while (!answer)
        g_main_context_iteration(nullptr, TRUE);
    return std::move(*answer);
}

class SecretCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the test session's D-Bus and keyring (scripts/with-test-session.sh)";
    }

    // Two layers: the outer Result tells whether the store could be asked, the inner optional
    // whether the key has an entry.
    Result<std::optional<std::string>> read(const std::string& key)
    {
        return wait_for<Result<std::optional<std::string>>>([&](auto done) { m_store.read(key, done); });
    }
    Result<void> write(const std::string& key, const std::string& value)
    {
        return wait_for<Result<void>>([&](auto done) { m_store.write(key, value, done); });
    }
    Result<void> remove(const std::string& key)
    {
        return wait_for<Result<void>>([&](auto done) { m_store.remove(key, done); });
    }

    SecretCredentialStore m_store;
};

TEST_F(SecretCredentialStoreTest, KeepsOneEntryPerKey)
{
    // The keyring can outlive a single run, so leftovers go first; otherwise the absent check
    // below could meet an old entry.
    ASSERT_TRUE(remove("test_access_token"));
    ASSERT_TRUE(remove("test_refresh_token"));

    auto absent = read("test_access_token");
    ASSERT_TRUE(absent) << absent.error().message;
    EXPECT_FALSE(absent->has_value());

    ASSERT_TRUE(write("test_access_token", "first"));
    ASSERT_TRUE(write("test_access_token", "second")) << "writing again replaces the entry";
    // Text beyond ASCII must come back byte for byte.
    ASSERT_TRUE(write("test_refresh_token", "other ünïcode ✓"));

    EXPECT_EQ(read("test_access_token").value(), std::optional<std::string>("second"));
    EXPECT_EQ(read("test_refresh_token").value(), std::optional<std::string>("other ünïcode ✓"));

    ASSERT_TRUE(remove("test_access_token"));
    EXPECT_FALSE(read("test_access_token").value().has_value());
    EXPECT_TRUE(read("test_refresh_token").value().has_value()) << "removing one key leaves the others";
    ASSERT_TRUE(remove("test_refresh_token"));
    ASSERT_TRUE(remove("test_refresh_token")) << "removing an absent entry is not an error";
}

TEST(SecretCredentialStoreWithoutService, FailsWithAClearTextAndNoValue)
{
    // libsecret keeps one connection per process, so the check runs in a fresh copy of this
    // program whose session bus address leads nowhere.
    if (!std::getenv("MIRVAK_SECRET_TEST_NO_BUS")) {
        // The link gives the path of the running program, whatever name or folder it was started
        // from.
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The variable sends the child past this branch; without it each copy would start another.
        // The filter keeps the child to this suite, and its exit status is 0 only if the checks
        // below pass.
        const int status = std::system(("MIRVAK_SECRET_TEST_NO_BUS=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/mirvak-test-bus '"
            + self + "' --gtest_filter='SecretCredentialStoreWithoutService.*' >/dev/null 2>&1").c_str());
        EXPECT_EQ(status, 0) << "run it alone to see why: MIRVAK_SECRET_TEST_NO_BUS=1 secret_store_tests";
        return;
    }
    SecretCredentialStore store;
    std::optional<Result<void>> answer;
    // The value has a distinctive word in it, so the last check can show that the error text
    // doesn't repeat what was being stored.
    store.write("test_client_secret", "canary-secret-987", [&](Result<void> outcome) { answer = std::move(outcome); });
    while (!answer)
        g_main_context_iteration(nullptr, TRUE);

    ASSERT_FALSE(*answer);
    EXPECT_TRUE(answer->error().message.starts_with("The credential store did not answer: ")) << answer->error().message;
    EXPECT_EQ(answer->error().message.find("canary"), std::string::npos);
}

}
}
