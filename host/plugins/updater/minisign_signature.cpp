/*
 * Parses minisign public keys and signatures and checks messages against them with libsodium. The
 * three verifying functions share one path: parse_for_key() splits the signature into its parts
 * and compares key ids, the message is taken as it is or hashed with BLAKE2b, and
 * check_signed_bytes() verifies both signatures. They differ in where the message comes from:
 * memory, a file, or a descriptor that is copied while it is hashed. The trusted comment is handed
 * out only after both checks pass.
 */
#include "plugins/updater/minisign_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include <unistd.h>

namespace mirvak {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// Ends with a space, unlike the prefix above: the signed text starts right after it, so the space
// must not stay in the comment.
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t signature_bytes = crypto_sign_BYTES;             // 64
constexpr std::size_t prehash_bytes = crypto_generichash_BYTES_MAX;    // 64, BLAKE2b-512

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Four characters give three bytes, and three more cover a length that is no multiple of four.
    // A 100-character signature line gets room for 78 bytes and needs 74.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given `end`, libsodium stops at the first foreign character and still reports success, so
    // `end` must be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines are views into `text`, which must outlive them. Empty lines keep their place, but a
// final line break adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A manifest carries the .minisig file Base64-encoded; someone pasting the file itself gets
// the same result.
std::optional<std::string> signature_file_text(std::string_view signature)
{
    if (signature.starts_with(untrusted_prefix))
        return std::string(signature);
    auto decoded = decode_base64(signature);
    if (!decoded)
        return std::nullopt;
    return std::string(decoded->begin(), decoded->end());
}

enum class Algorithm { Legacy,
    Prehashed };

// Holds a well-formed signature, not a verified one; the comment is stored without its prefix.
struct ParsedSignature {
    Algorithm algorithm {};
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, signature_bytes> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, signature_bytes> global_signature {};
};

Result<ParsedSignature> parse_signature(std::string_view signature)
{
    const auto malformed = [] { return fail("The update's signature is malformed"); };
    const auto text = signature_file_text(signature);
    if (!text)
        return malformed();
    const auto lines = split_lines(*text);
    // The order is fixed: untrusted comment, signature, trusted comment, global signature. Further
    // lines are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return malformed();

    const auto first = decode_base64(lines[1]);
    // 74 bytes: 0-1 name the algorithm, 2-9 the key and 10-73 are the signature.
    if (!first || first->size() != 2 + 8 + signature_bytes)
        return malformed();
    ParsedSignature parsed;
    if ((*first)[0] == 'E' && (*first)[1] == 'd')
        parsed.algorithm = Algorithm::Legacy;
    else if ((*first)[0] == 'E' && (*first)[1] == 'D')
        parsed.algorithm = Algorithm::Prehashed;
    else
        return fail("The update's signature uses an unknown algorithm");
    std::copy_n(first->begin() + 2, 8, parsed.key_id.begin());
    std::copy_n(first->begin() + 10, signature_bytes, parsed.signature.begin());

    parsed.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != signature_bytes)
        return malformed();
    std::copy_n(global->begin(), signature_bytes, parsed.global_signature.begin());
    return parsed;
}

Result<ParsedSignature> parse_for_key(const MinisignPublicKey& key, std::string_view signature)
{
    // sodium_init() returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0)
        return fail("The signature check could not start");
    auto parsed = parse_signature(signature);
    if (!parsed)
        return parsed;
    // The id only gives a clearer error for a wrong key; a match proves nothing until the
    // signatures are verified.
    if (parsed->key_id != key.key_id)
        return fail("The update is signed with a key this build does not trust");
    return parsed;
}

Result<VerifiedSignature> legacy_refused()
{
    return fail("The update's signature is in minisign's legacy form, which this version no longer accepts for "
                "packages; the release must be signed again");
}

// `signed_bytes` is the message itself for the legacy form and its 64-byte hash for the prehashed
// one.
Result<VerifiedSignature> check_signed_bytes(
    const MinisignPublicKey& key, const ParsedSignature& parsed, const std::uint8_t* signed_bytes, std::size_t size)
{
    if (crypto_sign_verify_detached(parsed.signature.data(), signed_bytes, size, key.key.data()) != 0)
        return fail("The update's signature does not match the downloaded file");
    // The trusted comment is signed together with the file's signature, so it cannot be moved
    // onto another release.
    std::vector<std::uint8_t> global(parsed.signature.begin(), parsed.signature.end());
    // The 64 signature bytes come first, then the comment: a comment of 20 bytes makes 84 bytes to
    // verify.
    global.insert(global.end(), parsed.trusted_comment.begin(), parsed.trusted_comment.end());
    if (crypto_sign_verify_detached(parsed.global_signature.data(), global.data(), global.size(), key.key.data())
        != 0)
        return fail("The update's trusted comment does not match its signature");
    return VerifiedSignature { parsed.trusted_comment };
}

}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded)
{
    if (sodium_init() < 0)
        return fail("The signature check could not start");
    const auto invalid = [] { return fail("The build's update key is not a minisign public key"); };
    // Right as it stands for a bare key line, which decodes to key bytes and not to a comment
    // line, so it is left unchanged. Undecodable input also stays and fails at the last decode.
    std::string key_line(encoded);
    if (encoded.starts_with(untrusted_prefix)) {
        // The key file's own text.
        const auto lines = split_lines(encoded);
        if (lines.size() < 2)
            return invalid();
        key_line = std::string(lines[1]);
    } else if (const auto decoded = decode_base64(encoded)) {
        const std::string file(decoded->begin(), decoded->end());
        if (file.starts_with(untrusted_prefix)) {
            const auto lines = split_lines(file);
            if (lines.size() < 2)
                return invalid();
            // Copied because the lines point into `file`, which ends with this block.
            key_line = std::string(lines[1]);
        }
    }
    const auto bytes = decode_base64(key_line);
    // 42 bytes: two letters, eight of key id and 32 of key. The key must say "Ed" even when its
    // signatures are prehashed and say "ED".
    if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return invalid();
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<VerifiedSignature> verify_minisign(
    const MinisignPublicKey& key, std::string_view signature, std::string_view message)
{
    MIRVAK_TRY_ASSIGN(auto parsed, parse_for_key(key, signature));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    if (parsed.algorithm == Algorithm::Legacy)
        return check_signed_bytes(key, parsed, bytes, message.size());
    std::array<std::uint8_t, prehash_bytes> hash {};
    crypto_generichash(hash.data(), hash.size(), bytes, message.size(), nullptr, 0);
    return check_signed_bytes(key, parsed, hash.data(), hash.size());
}

Result<VerifiedSignature> verify_minisign_file(
    const MinisignPublicKey& key, std::string_view signature, const std::filesystem::path& file)
{
    MIRVAK_TRY_ASSIGN(auto parsed, parse_for_key(key, signature));
    if (parsed.algorithm != Algorithm::Prehashed)
        return legacy_refused();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail("The downloaded update could not be read");

    std::vector<char> chunk(1 << 16);
    crypto_generichash_state state;
    // The output length is part of BLAKE2b's starting state, so the final call must ask for the
    // same length.
    crypto_generichash_init(&state, nullptr, 0, prehash_bytes);
    // The last, short read sets the fail state but still delivers bytes, which gcount() catches.
    // 100,000 bytes arrive as 65,536, then 34,464, then 0, which ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        crypto_generichash_update(
            &state, reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(in.gcount()));
    // End of file also stops the loop; only bad() tells a read error, which would otherwise show
    // up as a wrong signature.
    if (in.bad())
        return fail("The downloaded update could not be read");
    std::array<std::uint8_t, prehash_bytes> hash {};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_signed_bytes(key, parsed, hash.data(), hash.size());
}

// Starts at both descriptors' current positions and neither rewinds nor closes them. Bytes are
// written before the signature can be checked, so `copy` must start empty and be used only on
// success.
Result<VerifiedSignature> copy_and_verify_minisign(
    const MinisignPublicKey& key, std::string_view signature, int source, int copy)
{
    MIRVAK_TRY_ASSIGN(auto parsed, parse_for_key(key, signature));
    if (parsed.algorithm != Algorithm::Prehashed)
        return legacy_refused();

    std::vector<std::uint8_t> chunk(1 << 16);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, prehash_bytes);
    for (;;) {
        const auto got = ::read(source, chunk.data(), chunk.size());
        // A signal that arrives before any data is no error, so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("The downloaded update could not be read");
        if (got == 0)
            break;
        const auto count = static_cast<std::size_t>(got);
        crypto_generichash_update(&state, chunk.data(), count);
        // write() may take only a part: if 40,000 of 65,536 bytes go out, the next call offers the
        // other 25,536. The hash is updated outside this loop, once per chunk.
        for (std::size_t written = 0; written < count;) {
            const auto put = ::write(copy, chunk.data() + written, count - written);
            if (put < 0 && errno == EINTR)
                continue;
            // Zero counts as a failure too, since repeating it might never end.
            if (put <= 0)
                return fail("The update could not be prepared: the disk refused the write");
            written += static_cast<std::size_t>(put);
        }
    }
    std::array<std::uint8_t, prehash_bytes> hash {};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_signed_bytes(key, parsed, hash.data(), hash.size());
}

}
