#pragma once
// The credential store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, one item per key under a schema of our own. Calls are asynchronous and answer on
// the main loop, so a slow or locked keyring never freezes the window.

#include "app/credential_store.h"
#include "platform/gtk/gobject_ptr.h"

#include <libsecret/secret.h>

#include <functional>
#include <vector>

namespace mirvak::gtk {

class SecretCredentialStore final : public CredentialStore {
public:
    void read(const std::string& key, ValueCallback done) override;
    void write(const std::string& key, const std::string& value, DoneCallback done) override;
    void remove(const std::string& key, DoneCallback done) override;

    // Opens the session with the Secret Service now, without waiting for it, so the reads a page
    // makes as it starts find it open. libsecret keeps that session for the whole process; a
    // store that does not answer is left for the first read to report.
    static void connect_ahead();

private:
    using ItemList = std::vector<GObjectPtr<SecretItem>>;
    // Every item under `key`, found without unlocking anything; a locked one is an error.
    static void find_items(const std::string& key, int load_flags, std::function<void(Result<ItemList>)> done);
    static void delete_items(ItemList items, DoneCallback done);
};

}
