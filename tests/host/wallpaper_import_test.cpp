// Importing a wallpaper into the data folder, and which files of that folder a page may load,
// against real files in a scratch folder.

#include "plugins/wallpaper/wallpaper_import.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirvak::copy_wallpaper;
using mirvak::resolve_wallpaper_file;

namespace {

// Bytes are read in binary mode, so comparing two results compares the files exactly. A file that
// can't be opened gives an empty string, just as an empty file does; tests that rely on the
// contents therefore check the import's result first.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Makes the missing parent folders, so callers can name a deep path directly. The stream is a
// temporary that closes at the end of its statement, so the contents are on file before the
// function returns. An existing file is overwritten.
void write_file(const fs::path& path, std::string_view contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// 2023-11-14T22:13:20.123456789Z: the name keeps whole milliseconds, cut, not rounded.
mirvak::WallpaperClock fixed_clock(std::chrono::nanoseconds since_epoch = 1'700'000'000'123'956'789ns)
{
    // The default value is 1700000000123.956789 ms, so cutting gives 1700000000123 while rounding
    // would give ...124; the expected names tell the two apart. The cast is needed because
    // system_clock may tick more coarsely than a nanosecond, and that conversion is not implicit.
    return [since_epoch] { return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)); };
}

class WallpaperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time in separate
        // folders. In a parameterised test the name contains a slash, as in ".../upper_png", so
        // the root can be more than one level deep.
        m_root = fs::temp_directory_path()
            / ("mirvak-wallpaper-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left; a path that
        // doesn't exist is not an error here.
        fs::remove_all(m_root);
        m_data = m_root / "data" / "com.mirvak.local";
        m_sources = m_root / "pictures";
        fs::create_directories(m_sources);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Only computes the path where the copies are expected. It creates nothing, so tests can use
    // it to check that the folder is absent.
    fs::path wallpapers() const { return m_data / "wallpapers"; }

    fs::path m_root;
    fs::path m_data;    // not created: the import makes the folders it needs
    fs::path m_sources;
};

// One row of the name table. test_name becomes part of the gtest name, so it must be unique and
// hold only letters, digits and underscores.
struct NameCase {
    const char* test_name;
    const char* file_name;
    const char* copy_name;    // empty when the name is refused
};

class WallpaperNameTest : public WallpaperTest, public ::testing::WithParamInterface<NameCase> { };

// Each row runs in its own scratch folder, so the fixed clock never meets an earlier copy and the
// expected name carries no suffix.
TEST_P(WallpaperNameTest, AcceptsTheSevenImageExtensionsInAnyCase)
{
    fs::path source = m_sources / GetParam().file_name;
    write_file(source, "not really an image: contents are never inspected");
    auto copied = copy_wallpaper(m_data, source.string(), fixed_clock());

    if (std::string_view(GetParam().copy_name).empty()) {
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error().message, "Wallpaper must be an image file.");
        // Holds only if the name is checked before any folder is made.
        EXPECT_FALSE(fs::exists(wallpapers())) << "a refused name must leave the data folder alone";
        return;
    }
    ASSERT_TRUE(copied.has_value()) << copied.error().message;
    EXPECT_EQ(*copied, wallpapers() / GetParam().copy_name);
    EXPECT_TRUE(copied->is_absolute());
    EXPECT_EQ(read_file(*copied), read_file(source));
}

// What counts is the last extension, lowercased but otherwise kept: "a.jpeg" stays .jpeg. The edge
// cases follow std::filesystem's idea of an extension: ".png" is a hidden file without one,
// "..png" has the stem "." and the extension ".png", and "photo." has just ".".
INSTANTIATE_TEST_SUITE_P(Names, WallpaperNameTest,
    ::testing::Values(
        NameCase { "upper_png", "photo.PNG", "wallpaper-1700000000123.png" },
        NameCase { "mixed_jpg", "holiday.JpG", "wallpaper-1700000000123.jpg" },
        NameCase { "jpeg", "a.jpeg", "wallpaper-1700000000123.jpeg" },
        NameCase { "gif", "a.gif", "wallpaper-1700000000123.gif" },
        NameCase { "bmp", "a.BMP", "wallpaper-1700000000123.bmp" },
        NameCase { "webp_after_other_dots", "my.cat.v2.webp", "wallpaper-1700000000123.webp" },
        NameCase { "avif", "a.avif", "wallpaper-1700000000123.avif" },
        NameCase { "dot_dot_png", "..png", "wallpaper-1700000000123.png" },
        NameCase { "tiff", "photo.tiff", "" },
        NameCase { "no_extension", "photo", "" },
        NameCase { "hidden_png", ".png", "" },
        NameCase { "trailing_dot", "photo.", "" },
        NameCase { "image_extension_not_last", "photo.png.zip", "" }),
    [](const auto& info) { return std::string(info.param.test_name); });

// "gone.jpg" passes the name check, so the failure comes from the copy step and carries its
// prefix. The expected text is built from the error code, not spelled out, so it follows the
// platform's wording.
TEST_F(WallpaperTest, MissingSourceFailsAtTheCopyWithTheSystemText)
{
    auto copied = copy_wallpaper(m_data, (m_sources / "gone.jpg").string(), fixed_clock());
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message, "Unable to copy image: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(WallpaperTest, EveryImportAddsAFileAndKeepsTheEarlierOnes)
{
    fs::path source = m_sources / "cat.jpg";
    write_file(source, "meow");
    auto before = std::chrono::system_clock::now();

    auto first = copy_wallpaper(m_data, source.string());
    // Moves the real clock past the current millisecond. Without it both imports could get the
    // same stamp, and the second name would no longer be a plain one.
    std::this_thread::sleep_for(5ms);
    auto second = copy_wallpaper(m_data, source.string());

    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read_file(*first), "meow");
    EXPECT_EQ(read_file(*second), "meow");

    std::smatch stamp;
    std::string name = first->filename().string();
    // regex_match must cover the whole name, so a name with a "-1" suffix would fail here.
    ASSERT_TRUE(std::regex_match(name, stamp, std::regex("wallpaper-([0-9]+)\\.jpg"))) << name;
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // Both sides are cut to whole milliseconds, so a stamp from the same millisecond as "before"
    // still passes. The upper bound allows a minute for a slow machine.
    EXPECT_GE(std::stoll(stamp[1]), millis);
    EXPECT_LT(std::stoll(stamp[1]), millis + 60'000);

    // Comparing the whole folder, not just the two paths, also catches a stray temporary file.
    std::set<fs::path> present { fs::directory_iterator(wallpapers()), fs::directory_iterator() };
    EXPECT_EQ(present, (std::set<fs::path> { *first, *second }));
}

// Ten imports in one millisecond, from ten threads at once: ten intact files, none replaced.
TEST_F(WallpaperTest, ImportsInTheSameMillisecondNeverReplaceEachOther)
{
    constexpr int imports = 10;
    // A future from std::async waits for its thread when destroyed, so even an early return from a
    // failed ASSERT can't let TearDown remove the folder under a running import.
    std::vector<std::future<mirvak::Result<fs::path>>> running;
    for (int i = 0; i < imports; ++i) {
        const fs::path source = m_sources / ("source-" + std::to_string(i) + ".png");
        // Each source has its own number and fill letter, so two copies with equal text would mean
        // that one import had replaced another.
        write_file(source, "image " + std::to_string(i) + std::string(100'000, static_cast<char>('a' + i)));
        // launch::async forces a real thread; the default policy may put the work off until get()
        // and run the imports one by one. The source path is captured by value because it ends
        // with the loop pass.
        running.push_back(std::async(std::launch::async, [this, source] { return copy_wallpaper(m_data, source.string(), fixed_clock()); }));
    }

    std::set<std::string> contents;
    std::set<fs::path> copies;
    for (auto& import : running) {
        auto copied = import.get();
        ASSERT_TRUE(copied.has_value()) << copied.error().message;
        copies.insert(*copied);
        contents.insert(read_file(*copied));
    }
    EXPECT_EQ(copies.size(), std::size_t(imports));
    EXPECT_EQ(contents.size(), std::size_t(imports));
    std::set<fs::path> present { fs::directory_iterator(wallpapers()), fs::directory_iterator() };
    EXPECT_EQ(present, copies);
    EXPECT_TRUE(copies.contains(wallpapers() / "wallpaper-1700000000123.png")) << "the first name is the plain one";
    // Names may be plain or end in a number, such as wallpaper-1700000000123-1.png. Which thread
    // gets which number is left open.
    for (const auto& copy : copies)
        EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex("wallpaper-1700000000123(-[0-9]+)?\\.png"))) << copy;
}

TEST_F(WallpaperTest, AFailedCopyLeavesNoFileBehind)
{
    // A folder with an image name passes the extension check, so the import gets as far as the
    // copy and fails there.
    fs::create_directories(m_sources / "folder.png");
    auto copied = copy_wallpaper(m_data, (m_sources / "folder.png").string(), fixed_clock());
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message, "Unable to copy image: " + std::make_error_code(std::errc::is_a_directory).message());
    // Both outcomes are accepted: no folder made, or one made and left empty. The exists check
    // comes first because is_empty throws on a missing path.
    EXPECT_TRUE(!fs::exists(wallpapers()) || fs::is_empty(wallpapers()));
}

TEST_F(WallpaperTest, KeepsThePermissionBitsOfTheSource)
{
    for (auto mode : { fs::perms(0640), fs::perms(0755) }) {
        fs::path source = m_sources / "mode.gif";
        write_file(source, "GIF89a");
        fs::permissions(source, mode);
        // The mode doubles as the time, which gives each pass its own name: 0640 is 416, so 416 ms
        // and wallpaper-416.gif; 0755 is 493, so wallpaper-493.gif.
        auto copied = copy_wallpaper(m_data, source.string(), fixed_clock(std::chrono::nanoseconds(static_cast<int>(mode)) * 1'000'000));

        ASSERT_TRUE(copied.has_value()) << copied.error().message;
        EXPECT_EQ(fs::status(*copied).permissions() & fs::perms::all, mode);
    }
}

// Five seconds before the epoch would be a stamp of -5000. Only the presence of a message is
// checked, not its wording.
TEST_F(WallpaperTest, ClockBeforeTheEpochIsAnError)
{
    write_file(m_sources / "a.png", "x");
    auto copied = copy_wallpaper(m_data, (m_sources / "a.png").string(), fixed_clock(-5s));
    ASSERT_FALSE(copied.has_value());
    EXPECT_FALSE(copied.error().message.empty());
}

TEST_F(WallpaperTest, UnusableDataFolderGivesTheSystemText)
{
    // write_file makes the parent "data" but leaves m_data itself a plain file, so no folder can
    // be created below it. The expected text has no "Unable to copy image: " prefix, unlike a
    // failure of the copy itself.
    write_file(m_data, "a file where the data folder should be");
    write_file(m_sources / "a.png", "x");
    auto copied = copy_wallpaper(m_data, (m_sources / "a.png").string(), fixed_clock());
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

struct ResolveCase {
    const char* name;
    const char* requested;      // relative to the scratch root unless it starts with '/'
    const char* resolves_to;    // relative to the scratch root; empty when refused
};

// Kept apart from the parameterised class below so that a plain TEST_F can use the same files
// without a parameter.
class WallpaperFileScope : public WallpaperTest {
protected:
    void SetUp() override
    {
        // The override replaces the base version, which sets the paths used below, so it has to be
        // called first.
        WallpaperTest::SetUp();
        write_file(wallpapers() / "wallpaper-1.png", "inside");
        write_file(wallpapers() / "nested" / "deep.jpg", "inside, deeper");
        write_file(m_data / "mirvak_local.db", "outside the wallpapers folder");
        write_file(m_data / "wallpapers-old" / "a.png", "a sibling folder that merely shares the prefix");
        write_file(m_root / "secret.txt", "outside everything");
        fs::create_symlink(m_root / "secret.txt", wallpapers() / "escape.png");
        // Points at the parent of the data folder, so a path through it starts inside wallpapers
        // and ends at the database.
        fs::create_symlink(m_root / "data", wallpapers() / "escape-dir");
        fs::create_symlink(wallpapers() / "wallpaper-1.png", wallpapers() / "alias.png");
    }
};

class WallpaperFileScopeTest : public WallpaperFileScope, public ::testing::WithParamInterface<ResolveCase> { };

TEST_P(WallpaperFileScopeTest, ServesOnlyRegularFilesInsideTheWallpapersFolder)
{
    std::string requested = GetParam().requested;
    // The parts are joined as text without normalising, so ".." and links reach the function
    // unresolved.
    if (!requested.starts_with('/'))
        requested = (m_root / requested).string();
    auto resolved = resolve_wallpaper_file(m_data, requested);

    if (std::string_view(GetParam().resolves_to).empty()) {
        EXPECT_FALSE(resolved.has_value()) << "served " << resolved.value_or("");
        return;
    }
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    // canonical resolves links in the expected path too, since the temporary folder may itself be
    // reached through one.
    EXPECT_EQ(*resolved, fs::canonical(m_root / GetParam().resolves_to));
}

// The refused rows each defeat a simpler check: "wallpapers-old" starts with the same characters
// as "wallpapers", "wallpapers/../mirvak_local.db" looks inside until the dots are resolved, and
// escape.png lies inside but leads out. Folders are refused even when they are inside.
INSTANTIATE_TEST_SUITE_P(Paths, WallpaperFileScopeTest,
    ::testing::Values(
        ResolveCase { "file_inside", "data/com.mirvak.local/wallpapers/wallpaper-1.png", "data/com.mirvak.local/wallpapers/wallpaper-1.png" },
        ResolveCase { "nested_file", "data/com.mirvak.local/wallpapers/nested/deep.jpg", "data/com.mirvak.local/wallpapers/nested/deep.jpg" },
        ResolveCase { "dots_that_stay_inside", "data/com.mirvak.local/wallpapers/nested/../wallpaper-1.png", "data/com.mirvak.local/wallpapers/wallpaper-1.png" },
        ResolveCase { "link_to_a_file_inside", "data/com.mirvak.local/wallpapers/alias.png", "data/com.mirvak.local/wallpapers/wallpaper-1.png" },
        ResolveCase { "dots_out_to_the_database", "data/com.mirvak.local/wallpapers/../mirvak_local.db", "" },
        ResolveCase { "link_out", "data/com.mirvak.local/wallpapers/escape.png", "" },
        ResolveCase { "through_a_linked_folder", "data/com.mirvak.local/wallpapers/escape-dir/com.mirvak.local/mirvak_local.db", "" },
        ResolveCase { "sibling_with_the_same_prefix", "data/com.mirvak.local/wallpapers-old/a.png", "" },
        ResolveCase { "missing_file", "data/com.mirvak.local/wallpapers/none.png", "" },
        ResolveCase { "folder_inside", "data/com.mirvak.local/wallpapers/nested", "" },
        ResolveCase { "the_folder_itself", "data/com.mirvak.local/wallpapers", "" },
        ResolveCase { "elsewhere", "/etc/passwd", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WallpaperFileScope, RefusesARelativePathEvenFromInsideTheFolder)
{
    fs::path previous = fs::current_path();
    // From here the bare name does lead to an existing file, so a refusal must come from the path
    // being relative. The working folder belongs to the whole process, so it is put back before
    // the check and before TearDown removes the tree.
    fs::current_path(wallpapers());
    auto resolved = resolve_wallpaper_file(m_data, "wallpaper-1.png");
    fs::current_path(previous);
    EXPECT_FALSE(resolved.has_value());
}

}
