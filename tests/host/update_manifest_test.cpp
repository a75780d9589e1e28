// Which release an update manifest offers this build: version order and both manifest forms.

#include "plugins/updater/update_manifest.h"

#include <gtest/gtest.h>

using mirvak::compare_versions;
using mirvak::read_update_manifest;

// Compares pairs with a known order and then checks that text which is no version gives no order
// at all, so a caller cannot take it for older or equal.
TEST(UpdateVersions, OrderAsReleaseNumbersNotAsText)
{
    struct Case {
        const char* left;
        const char* right;
        // -1 when left is older, 0 when both are equal, 1 when left is newer.
        int order;
    };
    // Parts compare as numbers: 1.10.0 is above 1.9.9 because 10 > 9, though as text "1" sorts
    // before "9". Missing parts count as zero, and a leading v and a +build suffix are ignored. A
    // pre-release sorts below its release, beta.2 below beta.10, and a numeric label below a word.
    const Case cases[] = {
        { "1.10.0", "1.9.9", 1 },
        { "1.9.9", "1.10.0", -1 },
        { "2.0.0", "10.0.0", -1 },
        { "1.2", "1.2.0", 0 },
        { "v1.2.3", "1.2.3", 0 },
        { "1.2.3+build.7", "1.2.3", 0 },
        { "1.2.0-beta.1", "1.2.0", -1 },
        { "1.2.0-beta.2", "1.2.0-beta.10", -1 },
        { "1.2.0-alpha", "1.2.0-alpha.1", -1 },
        { "1.2.0-1", "1.2.0-alpha", -1 },
        { "1.2.0-rc.1", "1.1.9", 1 },
        { "0.0.10", "0.0.9", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const auto order = compare_versions(c.left, c.right);
        ASSERT_TRUE(order.has_value());
        EXPECT_EQ(*order, c.order);
    }
    // The last entry is a number too large for 64 bits; it must be rejected, not wrapped round to
    // a small value.
    for (const char* invalid : { "", "1..2", "1.x", "latest", "1.2.0-", "-1.0", "1.2.0-beta..1", "99999999999999999999999" }) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(compare_versions(invalid, "1.0.0").has_value());
    }
}

// One form lists a package per platform and the other has a single url at the top level. Both must
// end in the same fields.
TEST(UpdateManifests, BothFormsGiveThePackageForThisPlatform)
{
    const auto per_platform = read_update_manifest(
        R"({"version":"1.10.0","notes":"Faster chat","pub_date":"2026-12-01T00:00:00Z",
            "platforms":{"darwin-aarch64":{"url":"https://example.org/mac.tar.gz","signature":"mac"},
                         "linux-x86_64":{"url":"https://example.org/linux.tar.gz","signature":"c2ln"}}})",
        "linux", "x86_64", "1.9.9");
    // The result has two layers: the outer one says whether the manifest could be read, the inner
    // one whether it offers an update.
    ASSERT_TRUE(per_platform) << per_platform.error().message;
    ASSERT_TRUE(per_platform->has_value());
    EXPECT_EQ((*per_platform)->version, "1.10.0");
    EXPECT_EQ((*per_platform)->notes, "Faster chat");
    EXPECT_EQ((*per_platform)->url, "https://example.org/linux.tar.gz");
    EXPECT_EQ((*per_platform)->signature, "c2ln");

    const auto single = read_update_manifest(
        R"({"version":"2.0.0","url":"http://127.0.0.1:17404/mvc/releases/2.0.0/p.tar.gz","signature":"c2ln"})", "linux",
        "x86_64", "1.0.0");
    ASSERT_TRUE(single && single->has_value());
    // Notes are optional; a manifest without them gives an empty text, not an error.
    EXPECT_EQ((*single)->notes, "");
    EXPECT_EQ((*single)->url, "http://127.0.0.1:17404/mvc/releases/2.0.0/p.tar.gz");
}

TEST(UpdateManifests, NoNewerVersionIsNoUpdateAndBadAnswersAreErrors)
{
    // An empty or blank body, an older version and the same version all mean that there is nothing
    // to install, which is a success without a value.
    for (const char* none : { "", "  \n", R"({"version":"1.9.9","url":"https://x/p","signature":"s"})",
             R"({"version":"1.10.0","url":"https://x/p","signature":"s"})" }) {
        SCOPED_TRACE(none);
        const auto read = read_update_manifest(none, "linux", "x86_64", "1.10.0");
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_FALSE(read->has_value());
    }

    struct Case {
        const char* body;
        const char* error;
    };
    // Where a version is valid it is 2.0.0, above the running 1.10.0, so the error comes from the
    // fault in the entry and not from the version order.
    const Case cases[] = {
        { "<html>Bad gateway</html>", "not an update manifest" },
        { R"(["1.2.0"])", "not an update manifest" },
        { R"({"url":"https://x/p","signature":"s"})", "invalid version" },
        { R"({"version":"next","url":"https://x/p","signature":"s"})", "invalid version" },
        { R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x/p","signature":"s"}}})",
            "no package for linux-x86_64" },
        { R"({"version":"2.0.0","platforms":{"linux-x86_64":"https://x/p"}})", "not an update manifest" },
        { R"({"version":"2.0.0","url":"https://x/p"})", "no signature" },
        { R"({"version":"2.0.0","url":"file:///etc/passwd","signature":"s"})", "not a web address" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto read = read_update_manifest(c.body, "linux", "x86_64", "1.10.0");
        ASSERT_FALSE(read);
        // Looks for a fragment, so the wording around it may change without breaking the test.
        EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
    }
}
