// Update signatures made by the real minisign tool (both of its signature forms) and checked
// by the updater's verifier, then the same signatures spoiled in each way a download or a
// manifest can go wrong.

#include "plugins/updater/minisign_signature.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using mirvak::copy_and_verify_minisign;
using mirvak::MinisignPublicKey;
using mirvak::parse_minisign_public_key;
using mirvak::verify_minisign;
using mirvak::verify_minisign_file;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string base64(std::string_view text)
{
    // The length macro counts the terminating NUL that libsodium writes: three input bytes need
    // five characters here, and the last one is cut off below to leave four.
    std::string encoded(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()),
        text.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);
    return encoded;
}

// The index counts from zero. Lines are read without their newline and get one back, so those not
// replaced keep their bytes; an index past the end replaces nothing.
std::string replace_line(const std::string& file, std::size_t index, const std::string& line)
{
    std::istringstream in(file);
    std::string out, current;
    for (std::size_t i = 0; std::getline(in, current); ++i)
        out += (i == index ? line : current) + "\n";
    return out;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Two key pairs and a package signed by the first one, in both forms, made once per run.
class MinisignSignatures : public ::testing::Test {
protected:
    // Filled once by SetUpTestSuite and shared by the tests, which copy a value before spoiling it
    // so that later tests still see the good one.
    static inline fs::path dir;
    static inline std::string package;
    static inline std::string prehashed;    // Base64 of the .minisig file, as a manifest carries it
    static inline std::string legacy;
    static inline std::string other_key_signature;
    static inline MinisignPublicKey key;
    static inline MinisignPublicKey other_key;

    static void SetUpTestSuite()
    {
        // sodium_init gives 0 the first time, 1 when it was already done and a negative number on
        // failure, so a plain comparison with 0 would be too strict.
        ASSERT_EQ(sodium_init() < 0, false);
        ASSERT_EQ(run("command -v minisign >/dev/null"), 0) << "minisign is needed: scripts/install-deps.sh";
        char pattern[] = "/tmp/mirvak-minisign-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const std::string d = dir.string();
        package = "release package\n" + std::string(200000, 'x');
        // The unnamed stream is closed at the end of this statement, so the package is complete on
        // disk before minisign signs it.
        std::ofstream(dir / "package.tar.gz", std::ios::binary) << package;
        // Key pairs a and b are made without a password (-W), which keeps the tool from prompting.
        // Key a signs in the prehashed form with a chosen trusted comment and, through -l, in the
        // legacy form; key b signs the same package to give a valid signature from the wrong key.
        ASSERT_EQ(run("cd " + d + " && minisign -G -W -p a.pub -s a.key >/dev/null"
                                  " && minisign -G -W -p b.pub -s b.key >/dev/null"
                                  " && minisign -S -s a.key -m package.tar.gz -x ed.minisig -t 'mirvak 1.10.0 linux-x86_64' >/dev/null"
                                  " && minisign -S -l -s a.key -m package.tar.gz -x legacy.minisig >/dev/null"
                                  " && minisign -S -s b.key -m package.tar.gz -x other.minisig >/dev/null"),
            0);
        prehashed = base64(read_file(dir / "ed.minisig"));
        legacy = base64(read_file(dir / "legacy.minisig"));
        other_key_signature = base64(read_file(dir / "other.minisig"));
        auto parsed = parse_minisign_public_key(base64(read_file(dir / "a.pub")));
        ASSERT_TRUE(parsed) << parsed.error().message;
        key = *parsed;
        auto other = parse_minisign_public_key(base64(read_file(dir / "b.pub")));
        ASSERT_TRUE(other) << other.error().message;
        other_key = *other;
    }

    static void TearDownTestSuite() { fs::remove_all(dir); }
};

TEST_F(MinisignSignatures, GoodSignaturesOfBothFormsPassWithTheirTrustedComment)
{
    auto checked = verify_minisign(key, prehashed, package);
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->trusted_comment, "mirvak 1.10.0 linux-x86_64");

    auto old_form = verify_minisign(key, legacy, package);
    ASSERT_TRUE(old_form) << old_form.error().message;
    // This signature was made without -t, so minisign wrote its own trusted comment, which names
    // the signed file.
    EXPECT_NE(old_form->trusted_comment.find("file:package.tar.gz"), std::string::npos);

    // The file's own text (not Base64) and the file on disk give the same answers, except that a
    // file on disk (a package of any size) is checked only in the prehashed form.
    EXPECT_TRUE(verify_minisign(key, read_file(dir / "ed.minisig"), package));
    EXPECT_TRUE(verify_minisign_file(key, prehashed, dir / "package.tar.gz"));
    auto legacy_file = verify_minisign_file(key, legacy, dir / "package.tar.gz");
    ASSERT_FALSE(legacy_file);
    EXPECT_NE(legacy_file.error().message.find("legacy form"), std::string::npos) << legacy_file.error().message;
}

TEST_F(MinisignSignatures, ACopyIsCheckedAgainstExactlyTheBytesItReceived)
{
    const int source = ::open((dir / "package.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    char name[] = "/tmp/mirvak-minisign-copy-XXXXXX";
    const int copy = ::mkstemp(name);
    ASSERT_GE(copy, 0);
    ::unlink(name);
    auto checked = copy_and_verify_minisign(key, prehashed, source, copy);
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->trusted_comment, "mirvak 1.10.0 linux-x86_64");
    // The copy holds every byte that was checked.
    ASSERT_EQ(::lseek(copy, 0, SEEK_SET), 0);
    // One byte longer than the package, so that a copy with surplus bytes would show: 16 + 200000
    // bytes are expected, and the read could return up to 200017.
    std::string copied(package.size() + 1, '\0');
    EXPECT_EQ(::read(copy, copied.data(), copied.size()), static_cast<ssize_t>(package.size()));
    copied.resize(package.size());
    EXPECT_EQ(copied, package);

    // A source that is not the signed package fails, and so does the legacy form.
    ASSERT_EQ(::lseek(source, 1, SEEK_SET), 1);
    // With the source at offset 1 the first byte is missing from what is read, so the signature
    // can't match. This relies on the function starting at the current position rather than
    // rewinding.
    EXPECT_FALSE(copy_and_verify_minisign(key, prehashed, source, copy));
    // Rewound so that the bytes are right again and the legacy form is the sole reason left to
    // refuse.
    ASSERT_EQ(::lseek(source, 0, SEEK_SET), 0);
    EXPECT_FALSE(copy_and_verify_minisign(key, legacy, source, copy));
    ::close(source);
    ::close(copy);
}

TEST_F(MinisignSignatures, SpoiltPackagesAndSignaturesAreRefused)
{
    const std::string signature_file = read_file(dir / "ed.minisig");
    std::string flipped_package = package;
    flipped_package[100] ^= 1;
    std::string flipped_signature_line = signature_file;
    // The second line holds the signature data. Its first 20 Base64 characters cover 15 bytes,
    // past the 2 algorithm bytes and 8 key id bytes, so a change at that place hits the signature
    // and not the id. Choosing between 'A' and 'B' makes sure that the character really differs.
    const auto second_line = flipped_signature_line.find('\n') + 1;
    flipped_signature_line[second_line + 20] = flipped_signature_line[second_line + 20] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        MinisignPublicKey trusted;
        std::string signature;
        std::string message;
        // A part of the expected message, so that a refusal for some other reason fails the row.
        const char* error;
    };
    // The unknown-algorithm row packs 2 + 8 + 64 bytes, the length of a real signature, so that
    // its tag is what gets refused. The missing-global-signature row searches backwards from the
    // character before the final newline, finds the end of the third line and keeps the text up to
    // and including it, which leaves three of the four lines.
    const Case cases[] = {
        { "one bit of the package changed", key, prehashed, flipped_package, "does not match the downloaded file" },
        { "the package cut short", key, prehashed, package.substr(0, package.size() - 1),
            "does not match the downloaded file" },
        { "legacy form, package changed", key, legacy, flipped_package, "does not match the downloaded file" },
        { "signed with another key", key, other_key_signature, package, "key this build does not trust" },
        { "right key id, wrong key", other_key, prehashed, package, "key this build does not trust" },
        { "trusted comment edited", key,
            base64(replace_line(signature_file, 2, "trusted comment: mirvak 9.9.9 linux-x86_64")), package,
            "trusted comment does not match" },
        { "signature bytes changed", key, base64(flipped_signature_line), package,
            "does not match the downloaded file" },
        { "signature file truncated", key, base64(signature_file.substr(0, signature_file.size() / 2)), package,
            "malformed" },
        { "signature not Base64", key, "%%% not a signature %%%", package, "malformed" },
        { "empty signature", key, "", package, "malformed" },
        { "unknown algorithm", key,
            base64(replace_line(signature_file, 1,
                base64(std::string("Xx") + std::string(8 + 64, '\1')))),
            package, "unknown algorithm" },
        { "global signature missing", key,
            base64(signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2) + 1)), package,
            "malformed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto checked = verify_minisign(c.trusted, c.signature, c.message);
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
    }
}

TEST_F(MinisignSignatures, OnlyAMinisignPublicKeyIsAccepted)
{
    const std::string file = read_file(dir / "a.pub");
    // The key line encodes 42 bytes (2 algorithm, 8 key id, 32 key) as 56 Base64 characters
    // without padding; taking exactly 56 leaves out the newline.
    const std::string key_line = file.substr(file.find('\n') + 1, 56);
    auto from_line = parse_minisign_public_key(key_line);
    ASSERT_TRUE(from_line);
    EXPECT_EQ(from_line->key, key.key);
    auto from_text = parse_minisign_public_key(file);
    ASSERT_TRUE(from_text);
    EXPECT_EQ(from_text->key_id, key.key_id);

    // The last two are well-formed Base64: 41 bytes are one short of a key, and "Xd" plus 40 bytes
    // has the right length but a wrong algorithm tag.
    for (const std::string& bad : { std::string(), std::string("not base64 !"), base64("untrusted comment: only\n"),
             base64("untrusted comment: x\n" + base64(std::string(41, 'E')) + "\n"),
             base64("untrusted comment: x\n" + base64("Xd" + std::string(40, '\0')) + "\n") }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_minisign_public_key(bad));
    }
}

TEST_F(MinisignSignatures, AMissingFileIsAnErrorNotAPass)
{
    auto checked = verify_minisign_file(key, prehashed, dir / "no-such-package");
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message.find("could not be read"), std::string::npos);
}

}
