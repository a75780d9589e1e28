#pragma once
// The credential store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, one item per key under a schema of our own. Calls are asynchronous and answer on
// the main loop, so a slow or locked keyring never freezes the window.

#include "plugins/credential_store.h"

namespace mirvak::gtk {

class SecretCredentialStore final : public CredentialStore {
public:
    void read(const std::string& key, ValueCallback done) override;
    void write(const std::string& key, const std::string& value, DoneCallback done) override;
    void remove(const std::string& key, DoneCallback done) override;
};

}
