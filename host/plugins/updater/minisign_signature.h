#pragma once
// Checks a downloaded update against the release key before anything is installed. Releases
// are signed with minisign: an Ed25519 signature over the file (the legacy "Ed" form) or over
// its BLAKE2b-512 hash (the prehashed "ED" form), made with a key whose 8-byte id the signature
// names, plus a second signature binding the trusted comment to the first one.

#include "app/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvak {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// The key as the build carries it: the Base64 form of the whole public key file (its comment
// line and its key line). The file's own text and the bare key line are accepted too.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// What a good signature vouches for besides the file itself.
struct VerifiedSignature {
    std::string trusted_comment;
};

// `signature` is the Base64 form of the .minisig file, as an update manifest carries it (the
// file's own text is accepted too). Fails with a text fit to show the user when the signature
// is malformed, names another key, or does not match the message or its trusted comment.
[[nodiscard]] Result<VerifiedSignature> verify_minisign(
    const MinisignPublicKey& key, std::string_view signature, std::string_view message);

// The same for a file on disk, read in pieces. Only the prehashed form is accepted here: the
// legacy one would need the whole file in memory, however large a hostile server makes it.
[[nodiscard]] Result<VerifiedSignature> verify_minisign_file(
    const MinisignPublicKey& key, std::string_view signature, const std::filesystem::path& file);

// Copies everything `source` holds from its current position into `copy` while hashing it, and
// checks the signature against exactly the bytes copied: whoever reads `copy` afterwards reads
// what was verified, whatever happens to the source meanwhile. Prehashed form only, as above.
[[nodiscard]] Result<VerifiedSignature> copy_and_verify_minisign(
    const MinisignPublicKey& key, std::string_view signature, int source, int copy);

}
