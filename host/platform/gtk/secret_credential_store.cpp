#include "platform/gtk/secret_credential_store.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/startup_trace.h"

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
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// GLib's errors describe the bus or the keyring, never the stored value.
Error store_error(const GErrorHolder& error)
{
    return Error { "The credential store did not answer: " + error.message() };
}

void unref_secret_value(SecretValue* value)
{
    secret_value_unref(value);
}
using SecretValuePtr = BoxedPtr<SecretValue, secret_value_ref, unref_secret_value>;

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

// Reading and removing look the items up without unlocking anything, so that "not stored" is
// only ever said when the store answered and holds no such item. A locked item (the keyring was
// restarted or locked mid-session) or a store that does not answer is an error the page shows;
// answering null there would make the dashboard think no token was ever stored.
void SecretCredentialStore::read(const std::string& key, ValueCallback done)
{
    find_items(key, SECRET_SEARCH_LOAD_SECRETS, [done = std::move(done)](Result<ItemList> found) {
        if (!found)
            return done(std::unexpected(found.error()));
        if (found->empty())
            return done(std::optional<std::string>());
        SecretItem* item = found->front().get();
        auto secret = SecretValuePtr::adopt(secret_item_get_secret(item));
        if (!secret)
            return done(std::unexpected(Error { "The credential store did not hand out the stored entry" }));
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret.get(), &length);
        done(std::optional<std::string>(std::string(bytes, length)));
    });
}

// Every item under the search's key, without unlocking anything.
template<typename Search>
static void search_items(std::unique_ptr<Search> request)
{
    GHashTable* attributes = secret_attributes_build(credential_schema(), "key", request->key.c_str(), nullptr);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | request->load_flags);
    SecretService* service = request->service.get();
    secret_service_search(
        service, credential_schema(), attributes, flags, nullptr,
        [](GObject* source, GAsyncResult* searched, gpointer inner) {
            auto search = take_back<Search>(inner);
            GErrorHolder search_error;
            GList* items = secret_service_search_finish(SECRET_SERVICE(source), searched, search_error.out());
            if (search_error)
                return search->done(std::unexpected(store_error(search_error)));
            std::vector<GObjectPtr<SecretItem>> list;
            bool locked = false;
            for (GList* node = items; node; node = node->next) {
                auto item = GObjectPtr<SecretItem>::adopt(SECRET_ITEM(node->data));
                locked = locked || secret_item_get_locked(item.get());
                list.push_back(std::move(item));
            }
            g_list_free(items);
            if (locked)
                return search->done(std::unexpected(Error { "The credential store is locked: unlock the keyring and try again" }));
            search->done(std::move(list));
        },
        request.release());
    g_hash_table_unref(attributes);
}

void SecretCredentialStore::find_items(const std::string& key, int load_flags, std::function<void(Result<ItemList>)> done)
{
    struct Search {
        std::string key;
        int load_flags;
        std::function<void(Result<ItemList>)> done;
        GObjectPtr<SecretService> service;
    };
    auto* request = new Search { key, load_flags, std::move(done), {} };
    secret_service_get(
        SECRET_SERVICE_OPEN_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto search = take_back<Search>(data);
            GErrorHolder error;
            search->service = GObjectPtr<SecretService>::adopt(secret_service_get_finish(result, error.out()));
            if (!search->service)
                return search->done(std::unexpected(store_error(error)));
            // Our entries live in the default collection. Without it, or while it is locked (a
            // keyring restarted mid-session comes back locked), a search finds nothing although
            // the entries are there: that is an unavailable store, not an empty one.
            SecretService* service = search->service.get();
            secret_collection_for_alias(
                service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                [](GObject*, GAsyncResult* found, gpointer inner) {
                    auto in_flight = take_back<Search>(inner);
                    GErrorHolder alias_error;
                    auto collection = GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_finish(found, alias_error.out()));
                    if (alias_error)
                        return in_flight->done(std::unexpected(store_error(alias_error)));
                    if (!collection)
                        return in_flight->done(std::unexpected(Error { "The credential store has no default keyring" }));
                    if (secret_collection_get_locked(collection.get()))
                        return in_flight->done(std::unexpected(Error { "The credential store is locked: unlock the keyring and try again" }));
                    search_items(std::move(in_flight));
                },
                search.release());
        },
        request);
}

void SecretCredentialStore::connect_ahead()
{
    secret_service_get(
        SECRET_SERVICE_OPEN_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            // Only the shared service libsecret now holds matters; this reference is not needed.
            auto service = GObjectPtr<SecretService>::adopt(secret_service_get_finish(result, nullptr));
            if (service)
                trace_startup("secret service ready");
        },
        nullptr);
}

void SecretCredentialStore::write(const std::string& key, const std::string& value, DoneCallback done)
{
    const std::string label = "Mirvak Desktop: " + key;
    secret_password_store(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take_back<DoneCallback>(data);
            GErrorHolder error;
            if (!secret_password_store_finish(result, error.out()))
                return (*answer)(std::unexpected(error ? store_error(error) : Error { "The credential store refused the entry" }));
            (*answer)({});
        },
        hand_over(std::move(done)), "key", key.c_str(), nullptr);
}

void SecretCredentialStore::remove(const std::string& key, DoneCallback done)
{
    find_items(key, 0, [done = std::move(done)](Result<ItemList> found) mutable {
        if (!found)
            return done(std::unexpected(found.error()));
        delete_items(std::move(*found), std::move(done));
    });
}

void SecretCredentialStore::delete_items(ItemList items, DoneCallback done)
{
    if (items.empty())
        return done({});
    struct Deletion {
        ItemList rest;
        DoneCallback done;
    };
    auto first = std::move(items.front());
    items.erase(items.begin());
    secret_item_delete(
        first.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto deletion = take_back<Deletion>(data);
            GErrorHolder error;
            if (!secret_item_delete_finish(SECRET_ITEM(source), result, error.out()))
                return deletion->done(std::unexpected(error ? store_error(error) : Error { "The credential store kept the entry" }));
            delete_items(std::move(deletion->rest), std::move(deletion->done));
        },
        hand_over(Deletion { std::move(items), std::move(done) }));
}

}
