#include "plugins/credentials/credentials_plugin.h"
#include "app/credential_store.h"

namespace mirvak {

namespace {

constexpr std::string_view no_store_text = "The credential store is not available: no Secret Service answered";

Result<std::string> credential_key(const Json& args)
{
    auto key = string_argument(args, "key");
    if (!key)
        return key;
    if (!is_valid_credential_key(*key))
        return fail("A credential key is a short name of letters, digits, '_', '-' and '.'");
    return key;
}

}

// credentials.get answers the stored text or null; credentials.set stores a value (an empty one
// removes the entry); credentials.delete removes it. There is deliberately no plaintext fallback:
// without a store every call fails and the page says so where the user acted.
void register_credentials(Dispatcher& dispatcher, PluginContext& context)
{
    CredentialStore* store = context.credentials;

    dispatcher.add("credentials.get", every_window, [store](const Caller&, const Json& args, Reply reply) {
        auto key = credential_key(args);
        if (!key)
            return reply.reject(key.error().message);
        if (!store)
            return reply.reject(std::string(no_store_text));
        store->read(*key, [reply](Result<std::optional<std::string>> value) {
            if (!value)
                return reply.reject(value.error().message);
            reply.resolve(value->has_value() ? Json(**value) : Json(nullptr));
        });
    });

    dispatcher.add("credentials.set", every_window, [store](const Caller&, const Json& args, Reply reply) {
        auto key = credential_key(args);
        if (!key)
            return reply.reject(key.error().message);
        // The value is read directly, never through the argument helpers, so no text about it is
        // ever built that could end up in front of the user or in a log.
        const auto value = args.is_object() ? args.find("value") : args.end();
        if (!args.is_object() || value == args.end() || !(value->is_string() || value->is_null()))
            return reply.reject("Command credentials.set needs the text argument 'value'");
        if (!store)
            return reply.reject(std::string(no_store_text));
        auto done = [reply](Result<void> outcome) {
            if (!outcome)
                return reply.reject(outcome.error().message);
            reply.resolve(nullptr);
        };
        const std::string text = value->is_string() ? value->get<std::string>() : std::string();
        // The store keeps text up to its first NUL; a value cut there would be reported saved
        // and read back as something else.
        if (text.find('\0') != std::string::npos)
            return reply.reject("A credential value cannot contain a NUL character; nothing was stored");
        if (text.empty())
            store->remove(*key, done);
        else
            store->write(*key, text, done);
    });

    dispatcher.add("credentials.delete", every_window, [store](const Caller&, const Json& args, Reply reply) {
        auto key = credential_key(args);
        if (!key)
            return reply.reject(key.error().message);
        if (!store)
            return reply.reject(std::string(no_store_text));
        store->remove(*key, [reply](Result<void> outcome) {
            if (!outcome)
                return reply.reject(outcome.error().message);
            reply.resolve(nullptr);
        });
    });
}

}
