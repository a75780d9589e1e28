/*
 * Tests the store that serves embedded, Brotli-compressed files, using small tables built at run
 * time. AssetTable compresses contents and hands out a span of entries, which an AssetStore reads
 * when asked to serve a path. Table-driven cases cover path lookup and content types; single tests
 * cover large files, damaged data and a missing index page. A table must outlive the stores that
 * use its entries.
 */
#include "app/asset_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace mirvak {
namespace {

// A miniature of the generated table: each file compressed the way the build packs it.
class AssetTable {
public:
    void add(std::string_view path, std::string_view contents)
    {
        // Sized for the worst case. The encoder takes the buffer's capacity in size and leaves the
        // number of bytes written there, to which the vector is then cut.
        std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(contents.size()));
        std::size_t size = compressed.size();
        bool packed = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
            contents.size(), reinterpret_cast<const std::uint8_t*>(contents.data()), &size, compressed.data());
        EXPECT_TRUE(packed);
        compressed.resize(size);
        add_raw(path, std::move(compressed));
    }
    // Takes the bytes as they are, so a test can add an entry that is not a valid Brotli stream.
    void add_raw(std::string_view path, std::vector<std::uint8_t> bytes)
    {
        m_paths.emplace_back(path);
        m_bytes.push_back(std::move(bytes));
        // The entry refers to the strings and bytes held by the two deques, so both must be stored
        // first. Adding at the end of a deque leaves its existing elements in place.
        m_entries.push_back(EmbeddedAsset { m_paths.back(), m_bytes.back() });
    }
    std::span<const EmbeddedAsset> entries() const { return m_entries; }

private:
    std::deque<std::string> m_paths;    // deques keep the views in m_entries valid
    std::deque<std::vector<std::uint8_t>> m_bytes;
    // This vector may move its entries as it grows, so a span from entries() must be taken again
    // after a later add.
    std::vector<EmbeddedAsset> m_entries;
};

const AssetTable& pages()
{
    // Built once and shared by the tests. Returning the table moves or elides it, which keeps the
    // deque elements where they are; a copy would have entries pointing into the original.
    static const AssetTable table = [] {
        AssetTable t;
        t.add("/index.html", "<!doctype html><title>dashboard</title>");
        t.add("/chatWindow.html", "<!doctype html><title>chat</title>");
        t.add("/assets/dashboard.js", "console.log(\"dashboard\")");
        t.add("/assets/style.css", "body { color: #fff }");
        // The length is given because the contents end in two NUL bytes, at which a plain C string
        // would stop.
        t.add("/assets/icon.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        t.add("/favicon.ico", "ico");
        t.add("/assets/logo.svg", "<svg/>");
        t.add("/assets/manifest.json", "{}");
        t.add("/assets/font.woff2", "woff2");
        return t;
    }();
    return table;
}

struct ServeCase {
    const char* title;
    const char* request;
    // The table path that should answer, which differs from the request when the path is tidied or
    // the index page steps in.
    const char* served_path;
    const char* content_type;
    const char* body;
};

class Serving : public ::testing::TestWithParam<ServeCase> { };

TEST_P(Serving, AnswersWithTheFileItsTypeAndItsContents)
{
    const auto& row = GetParam();
    AssetStore store(pages().entries());
    auto served = store.serve(row.request);
    ASSERT_TRUE(served) << served.error().message;
    EXPECT_EQ(served->path, row.served_path);
    EXPECT_EQ(served->content_type, row.content_type);
    EXPECT_EQ(served->body, row.body);
}

constexpr auto html = "text/html; charset=utf-8";
constexpr auto dashboard = "<!doctype html><title>dashboard</title>";

// A query or fragment is dropped and a missing leading slash is added before the lookup; any other
// path that is not in the table gets the index page. "/assets/../chatWindow.html" would name an
// existing page if the dots were resolved, but the index page is expected, so paths are matched as
// written, encoded dots included.
INSTANTIATE_TEST_SUITE_P(AssetStore, Serving,
    ::testing::Values(
        ServeCase { "page", "/chatWindow.html", "/chatWindow.html", html, "<!doctype html><title>chat</title>" },
        ServeCase { "script", "/assets/dashboard.js", "/assets/dashboard.js", "text/javascript; charset=utf-8",
            "console.log(\"dashboard\")" },
        ServeCase { "query_stripped", "/assets/style.css?v=1.1.7", "/assets/style.css", "text/css; charset=utf-8",
            "body { color: #fff }" },
        ServeCase { "fragment_stripped", "/chatWindow.html#bottom", "/chatWindow.html", html,
            "<!doctype html><title>chat</title>" },
        ServeCase { "no_leading_slash", "chatWindow.html", "/chatWindow.html", html,
            "<!doctype html><title>chat</title>" },
        ServeCase { "root", "/", "/index.html", html, dashboard },
        ServeCase { "empty", "", "/index.html", html, dashboard },
        ServeCase { "root_with_query", "/?code=abc", "/index.html", html, dashboard },
        ServeCase { "unknown_page", "/settings.html", "/index.html", html, dashboard },
        ServeCase { "unknown_asset", "/assets/missing.js", "/index.html", html, dashboard },
        ServeCase { "paths_keep_their_case", "/ASSETS/DASHBOARD.JS", "/index.html", html, dashboard },
        ServeCase { "parent_folder", "/assets/../chatWindow.html", "/index.html", html, dashboard },
        ServeCase { "encoded_parent_folder", "/assets/%2e%2e/chatWindow.html", "/index.html", html, dashboard },
        ServeCase { "encoded_upper_case", "/assets/%2E%2E/%2E%2E/etc/passwd", "/index.html", html, dashboard },
        ServeCase { "outside_the_table", "/../../etc/passwd", "/index.html", html, dashboard }),
    [](const auto& info) { return std::string(info.param.title); });

struct TypeCase {
    const char* path;
    const char* content_type;
};

class ContentType : public ::testing::TestWithParam<TypeCase> { };

TEST_P(ContentType, FollowsTheExtension)
{
    EXPECT_EQ(content_type_for(GetParam().path), GetParam().content_type);
}

// The extension is matched without regard to case, unlike the paths above: "ICON.PNG" is still
// image/png. It has to come from the last part of the path, since "/assets.v2/readme" has a dot
// only in its folder. Extensions without a type of their own, such as woff2, get the generic
// binary type.
INSTANTIATE_TEST_SUITE_P(AssetStore, ContentType,
    ::testing::Values(TypeCase { "/index.html", "text/html; charset=utf-8" },
        TypeCase { "/assets/a.js", "text/javascript; charset=utf-8" },
        TypeCase { "/assets/a.css", "text/css; charset=utf-8" },
        TypeCase { "/assets/icon.png", "image/png" },
        TypeCase { "/assets/ICON.PNG", "image/png" },
        TypeCase { "/favicon.ico", "image/x-icon" },
        TypeCase { "/assets/logo.svg", "image/svg+xml" },
        TypeCase { "/assets/manifest.json", "application/json" },
        TypeCase { "/assets/font.woff2", "application/octet-stream" },
        TypeCase { "/assets.v2/readme", "application/octet-stream" },
        TypeCase { "/LICENSE", "application/octet-stream" }));

TEST(AssetStore, DecompressesFilesLargerThanOneOutputChunk)
{
    std::string big;
    // Builds at least 307200 bytes. The multiplication and remainder scatter the numbers (0, 7919,
    // 15838, and at i = 13 the value wraps to 2944), so the text is not one short pattern
    // repeated.
    for (int i = 0; big.size() < 300 * 1024; ++i)
        big += "line " + std::to_string(i * 7919 % 100003) + "\n";
    AssetTable table;
    table.add("/index.html", "index");
    table.add("/assets/big.js", big);
    // The store is a temporary that is gone after this line, so the body compared below must not
    // depend on it.
    auto served = AssetStore(table.entries()).serve("/assets/big.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, big);
}

TEST(AssetStore, ReportsDamagedFilesAndAMissingIndex)
{
    AssetTable table;
    table.add("/index.html", "index");
    table.add("/assets/whole.js", "let x = 1;");
    // Entry 1 is whole.js, the second file added. Its valid stream is the starting point for the
    // cut and trailing cases.
    auto whole = std::vector<std::uint8_t>(table.entries()[1].brotli.begin(), table.entries()[1].brotli.end());
    // Without its last two bytes the stream stops before its end, so the decoder runs out of
    // input.
    table.add_raw("/assets/cut.js", { whole.begin(), whole.end() - 2 });
    auto trailing = whole;
    // Here the stream is complete but one byte is left over, which has to count as damage too.
    trailing.push_back(0);
    table.add_raw("/assets/trailing.js", trailing);
    table.add_raw("/assets/noise.js", { 0xff, 0xff, 0xff, 0xff });
    // Created after the last add, because growing the table may move the entries its span refers
    // to.
    AssetStore store(table.entries());
    // A damaged file is reported by name; it does not fall back to the index page the way an
    // unknown path does.
    for (auto path : { "/assets/cut.js", "/assets/trailing.js", "/assets/noise.js" }) {
        auto served = store.serve(path);
        ASSERT_FALSE(served) << path;
        EXPECT_EQ(served.error().message, std::string("The embedded file ") + path + " is damaged");
    }

    // With no index page the fallback itself has nothing to serve, so even "/" is an error.
    AssetTable without_index;
    without_index.add("/wizard.html", "wizard");
    auto served = AssetStore(without_index.entries()).serve("/");
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().message, "The page /index.html is not part of this build");
}

}
}
