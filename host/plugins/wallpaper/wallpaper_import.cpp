#include "plugins/wallpaper/wallpaper_import.h"

#include "page_rules/local_files.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvak {

namespace {

namespace fs = std::filesystem;

// The text after the last dot of the last path component. A name that starts with its only dot
// (".png") is a hidden file without an extension.
std::optional<std::string_view> extension_of(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string system_text(int error)
{
    return std::system_category().message(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports what close() said: a write the kernel could not finish may only
    // show up here.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd;
};

Result<void> copy_contents(int from, int to)
{
    std::array<char, std::size_t { 64 } * 1024> buffer;
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(system_text(errno));
        if (count == 0)
            return {};
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(to, buffer.data() + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return fail(system_text(errno));
            written += step;
        }
    }
}

// Creates the copy under a name nobody has taken: "wallpaper-<ms>.<ext>", and when that exists
// (two imports in one millisecond) "wallpaper-<ms>-2.<ext>", "-3", … The file is created
// exclusively, so even two processes importing at once never write into the same file.
Result<void> copy_to_new_file(const fs::path& source, const fs::path& folder, const std::string& stem,
    const std::string& extension, fs::path& destination)
{
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        return fail("Unable to copy image: " + system_text(errno));
    struct stat source_status { };
    if (::fstat(input.get(), &source_status) != 0)
        return fail("Unable to copy image: " + system_text(errno));
    if (S_ISDIR(source_status.st_mode))
        return fail("Unable to copy image: " + system_text(EISDIR));
    const mode_t mode = source_status.st_mode & 07777;

    constexpr int most_names_tried = 1000;
    for (int attempt = 1; attempt <= most_names_tried; ++attempt) {
        // GCC 12 at -O3 warns, wrongly, that the literal-plus-temporary below copies overlapping
        // memory (its -Wrestrict false positive on `"-" + std::to_string(n)`, GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        const std::string suffix = attempt == 1 ? std::string() : "-" + std::to_string(attempt);
#pragma GCC diagnostic pop
        std::string name = stem;
        name += suffix;
        name += ".";
        name += extension;
        destination = folder / name;
        FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (output.get() < 0 && errno == EEXIST)
            continue;
        if (output.get() < 0)
            return fail("Unable to copy image: " + system_text(errno));

        auto copied = copy_contents(input.get(), output.get());
        // The copy carries the source's permission bits, as a file copy does.
        if (copied && ::fchmod(output.get(), mode) != 0)
            copied = fail(system_text(errno));
        if (copied && output.close() != 0)
            copied = fail(system_text(errno));
        if (!copied) {
            // Nothing half-written is left behind for the page to show.
            ::unlink(destination.c_str());
            return fail("Unable to copy image: " + copied.error().message);
        }
        return {};
    }
    return fail("Unable to copy image: " + system_text(EEXIST));
}

}

Result<fs::path> copy_wallpaper(const fs::path& data_dir, std::string_view source_path, const WallpaperClock& now)
{
    auto extension = extension_of(source_path);
    if (!extension || !is_valid_utf8(*extension))
        return fail("Wallpaper must be an image file.");
    const ImageKind* kind = image_kind_for_extension(*extension);
    if (!kind)
        return fail("Wallpaper must be an image file.");
    const std::string lower_extension(kind->extension);

    if (data_dir.empty())
        return fail("The application data folder is unknown.");

    std::error_code error;
    fs::path folder = fs::absolute(data_dir / wallpaper_folder_name, error);
    if (error)
        return fail(error.message());
    fs::create_directories(folder, error);
    if (error)
        return fail(error.message());

    auto since_epoch = now().time_since_epoch();
    if (since_epoch.count() < 0)
        return fail("The system clock is set before 1 January 1970.");
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();

    fs::path destination;
    MIRVAK_TRY(copy_to_new_file(fs::path(source_path), folder, "wallpaper-" + std::to_string(milliseconds), lower_extension,
        destination));

    if (!is_valid_utf8(destination.native()))
        return fail("Unable to store wallpaper path.");
    return destination;
}

Result<fs::path> resolve_wallpaper_file(const fs::path& data_dir, std::string_view requested_path)
{
    fs::path requested(requested_path);
    auto refuse = [&] { return fail("Not a wallpaper file: " + std::string(requested_path)); };
    // A relative path would be resolved against whatever the working folder happens to be.
    if (requested.empty() || !requested.is_absolute() || data_dir.empty())
        return refuse();

    auto file = regular_file_inside(data_dir / wallpaper_folder_name, requested);
    if (!file)
        return refuse();
    return file;
}

}
