#include "platform/gtk/secret_credential_store.h"

#include "platform/gtk/gobject_ptr.h"

#include <libsecret/secret.h>

#include <memory>

namespace mirvak::gtk {

namespace {

// Items are found by the attribute "key"; the schema name keeps them apart from every other
// application's items in the same keyring.
const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        "com.mirvak.local.Credential",
        SECRET_SCHEMA_NONE,
        {
            { "key", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// GLib's errors describe the bus or the keyring, never the stored value.
Error store_error(const GErrorHolder& error)
{
    return Error { "The credential store did not answer: " + error.message() };
}

template<typename Callback>
gpointer hand_over(Callback done)
{
    return new Callback(std::move(done));
}

template<typename Callback>
std::unique_ptr<Callback> take_back(gpointer data)
{
    return std::unique_ptr<Callback>(static_cast<Callback*>(data));
}

}

void SecretCredentialStore::read(const std::string& key, ValueCallback done)
{
    secret_password_lookup(credential_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto done = take_back<ValueCallback>(data);
            GErrorHolder error;
            gchar* value = secret_password_lookup_finish(result, error.out());
            if (error)
                return (*done)(std::unexpected(store_error(error)));
            if (!value)
                return (*done)(std::optional<std::string>());
            std::optional<std::string> text(value);
            secret_password_free(value);
            (*done)(std::move(text));
        },
        hand_over(std::move(done)), "key", key.c_str(), nullptr);
}

void SecretCredentialStore::write(const std::string& key, const std::string& value, DoneCallback done)
{
    const std::string label = "Mirvak Desktop: " + key;
    secret_password_store(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto done = take_back<DoneCallback>(data);
            GErrorHolder error;
            if (!secret_password_store_finish(result, error.out()))
                return (*done)(std::unexpected(error ? store_error(error) : Error { "The credential store refused the entry" }));
            (*done)({});
        },
        hand_over(std::move(done)), "key", key.c_str(), nullptr);
}

void SecretCredentialStore::remove(const std::string& key, DoneCallback done)
{
    secret_password_clear(credential_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto done = take_back<DoneCallback>(data);
            GErrorHolder error;
            // FALSE without an error only means there was nothing to remove.
            secret_password_clear_finish(result, error.out());
            if (error)
                return (*done)(std::unexpected(store_error(error)));
            (*done)({});
        },
        hand_over(std::move(done)), "key", key.c_str(), nullptr);
}

}
