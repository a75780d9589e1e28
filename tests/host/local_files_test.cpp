// The pages may show local files from the wallpapers folder and from nowhere else: not by
// "..", not through a symbolic link, not by an encoded separator.

#include "page_rules/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace mirvak {
namespace {

namespace fs = std::filesystem;

// Spells a path as one request segment: every byte except letters, digits, ".", "-" and "_"
// becomes a percent escape, slashes included, so "/tmp/a.png" turns into "/%2Ftmp%2Fa.png".
std::string encoded(const std::string& path)
{
    std::string out;
    // Unsigned, so that a byte such as 0xC3 reaches isalnum as a value it accepts and prints as
    // two hex digits.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for "%", two hex digits and the terminating NUL.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return "/" + out;
}

class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps simultaneous runs apart, and a tree left under the same name is
        // cleared first.
        m_base = fs::temp_directory_path() / ("mirvak-local-files-" + std::to_string(::getpid()));
        fs::remove_all(m_base);
        m_root = m_base / "data" / "wallpapers";
        fs::create_directories(m_root / "sub");
        // A directory with an image's name, so a check of the extension alone would let it
        // through.
        fs::create_directories(m_root / "folder.png");
        write(m_root / "a.png");
        write(m_root / "sub" / "b.JPG");
        write(m_base / "data" / "mirvak_local.db");
        fs::create_symlink(m_base / "data" / "mirvak_local.db", m_root / "link.png");
    }
    void TearDown() override { fs::remove_all(m_base); }

    static void write(const fs::path& path) { std::ofstream(path) << "bytes"; }

    fs::path m_base;
    fs::path m_root;
};

TEST_F(LocalFilesTest, ServesFilesInsideTheFolderHoweverTheyAreSpelt)
{
    // Resolved first, because the temporary directory may itself be reached through a link and the
    // result is compared in canonical form.
    const auto inside = fs::canonical(m_root / "a.png");
    // Encoded, plain, and with a ".." that stays inside the folder; all three must give the one
    // canonical path.
    for (const std::string& request : { encoded((m_root / "a.png").string()), (m_root / "a.png").string(),
             encoded((m_root / "sub" / ".." / "a.png").string()) }) {
        auto file = local_file_for(request, m_root);
        ASSERT_TRUE(file.has_value()) << request << ": " << file.error().message;
        EXPECT_EQ(*file, inside);
    }
    auto nested = local_file_for(encoded((m_root / "sub" / "b.JPG").string()), m_root);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(local_file_content_type(*nested), "image/jpeg");
}

TEST_F(LocalFilesTest, RefusesEverythingOutsideOrNotAFile)
{
    for (const std::string& request : {
             encoded((m_root / ".." / "mirvak_local.db").string()),    // climbs out
             encoded((m_root / "link.png").string()),                  // link that leads out
             encoded(m_root.string()),                                 // the folder itself
             encoded((m_root / "folder.png").string()),                // a folder inside
             encoded((m_root / "missing.png").string()),
             encoded("/etc/passwd"),
             std::string("/a.png"),                               // no absolute path given
             std::string("/%2"), std::string("/%zz"),             // broken escapes
             encoded((m_root / "a.png").string()) + "%00.png",    // encoded NUL
         })
        EXPECT_FALSE(local_file_for(request, m_root).has_value()) << request;
}

TEST_F(LocalFilesTest, NothingIsServedBeforeTheFolderExists)
{
    // The requested file does exist, so the refusal comes from the absent root.
    const auto missing_root = m_base / "other" / "wallpapers";
    EXPECT_FALSE(local_file_for(encoded((m_root / "a.png").string()), missing_root).has_value());
}

}
}
