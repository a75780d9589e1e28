/*
 * Installs a release as a folder of its own under the installation's "versions" and then points
 * the "current" link at it. install_release unpacks into a ".partial" folder, checks that the
 * program is there, syncs the files, renames the folder to its final name and only then switches
 * the link, so a failure before the switch leaves the link as it was. Older versions are removed
 * last. find_user_install tells from a program's path whether it belongs to such an installation
 * at all.
 */
#include "plugins/updater/user_install.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace mirvak {

namespace {

constexpr std::size_t kept_older_versions = 2;

// The version becomes a folder name and part of a link target, so it may hold no slash and must
// begin with a digit: "..", ".hidden" and "v1.2.0" all fail.
bool is_plain_version(std::string_view version)
{
    return !version.empty() && version.size() <= 64 && version.front() >= '0' && version.front() <= '9'
        && std::ranges::all_of(version, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'
                   || c == '-' || c == '+';
           });
}

// A member name that stays inside the folder it is unpacked into.
bool is_contained_name(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    // Parts are compared whole: "a/../b" is refused, while "..a/b" only begins with two dots and
    // passes.
    for (std::size_t start = 0; start <= name.size();) {
        const auto end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Freeing the reader does not close the descriptor it reads from; that stays with whoever opened
// it.
struct ReadArchive {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteArchive {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

// What an entry of the archive may be: a folder or a plain file, with a mode of our choosing.
// Nothing needs a link, and a link (to /, to the user's files, as the program itself) is the
// one thing that could make the installation reach outside its folder.
Result<void> admit_entry(archive_entry* entry, const std::string& name)
{
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
        return fail("The update could not be unpacked: " + name + " is not a plain file or folder");
    const auto mode = archive_entry_perm(entry);
    // The packaged mode is reduced to one question, whether any execute bit is set: 04711 becomes
    // 0755 and 0600 becomes 0644, so set-user-ID bits are not carried over. Folders get 0755
    // because they need the execute bit to be entered.
    const bool executable = type == AE_IFDIR || (mode & 0111) != 0;
    archive_entry_set_perm(entry, executable ? 0755 : 0644);
    return {};
}

// Entries may not climb out of the target folder, be absolute, or be anything but folders and
// plain files; owners are not restored. The release is signed, so this guards against a
// packaging mistake as much as against a hostile archive.
Result<void> unpack(int archive_descriptor, const fs::path& target)
{
    std::unique_ptr<archive, ReadArchive> in(archive_read_new());
    std::unique_ptr<archive, WriteArchive> out(archive_write_disk_new());
    if (!in || !out)
        return fail("The update could not be unpacked");
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    // The flag that refuses absolute paths would not fit here: each entry's path is rewritten
    // below to begin with the target folder, which may itself be absolute.
    archive_write_disk_set_options(out.get(),
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // The descriptor may stand at its end after the package was written through it, so reading has
    // to start from byte 0 again.
    if (::lseek(archive_descriptor, 0, SEEK_SET) != 0 || archive_read_open_fd(in.get(), archive_descriptor, 1 << 16) != ARCHIVE_OK)
        return fail(std::string("The update could not be unpacked: ") + archive_error_string(in.get()));

    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return fail(std::string("The update could not be unpacked: ") + archive_error_string(in.get()));
        const char* member = archive_entry_pathname(entry);
        const std::string name = member ? member : "";
        if (!is_contained_name(name))
            return fail("The update could not be unpacked: it names a file outside its folder");
        if (auto admitted = admit_entry(entry, name); !admitted)
            return admitted;
        archive_entry_set_pathname(entry, (target / name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail("The update could not be unpacked: " + name + ": " + archive_error_string(out.get()));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data_status = ARCHIVE_OK;
        // Blocks carry their offset, so gaps in a sparse member are kept. Only ARCHIVE_EOF means
        // that the member was read to its end; a truncated package ends the loop with another
        // status.
        while ((data_status = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return fail("The update could not be unpacked: " + name + ": " + archive_error_string(out.get()));
        if (data_status != ARCHIVE_EOF)
            return fail("The update could not be unpacked: " + name + ": " + archive_error_string(in.get()));
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail("The update could not be unpacked: " + name + ": " + archive_error_string(out.get()));
    }
    // Closing applies what libarchive puts off until the end, such as the times and modes of
    // folders, so its result counts as part of the unpacking.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(std::string("The update could not be unpacked: ") + archive_error_string(out.get()));
    return {};
}

// Everything unpacked reaches the disk before the link says it is the current version.
void sync_tree(const fs::path& folder)
{
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored))
            continue;
        if (const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    ::sync();
}

Result<void> make_current(const UserInstall& install, std::string_view version)
{
    const fs::path link = install.root / "current";
    const fs::path next = install.root / "current.next";
    std::error_code error;
    // A crash before the rename below can leave this link behind, and create_symlink fails on a
    // name that exists.
    fs::remove(next, error);
    // The link target is relative, "versions/1.4.0" for example, so it still holds when the
    // installation folder is moved.
    fs::create_symlink(fs::path("versions") / std::string(version), next, error);
    if (error)
        return fail("The update could not be installed: " + error.message());
    // rename() replaces the old link in one step: a crash leaves either version current.
    if (::rename(next.c_str(), link.c_str()) != 0) {
        fs::remove(next, error);
        return fail("The update could not be installed: the current version could not be switched");
    }
    return {};
}

void remove_old_versions(const UserInstall& install, std::string_view current, std::string_view previous)
{
    std::error_code error;
    std::vector<fs::directory_entry> older;
    for (const auto& entry : fs::directory_iterator(install.root / "versions", error)) {
        const auto name = entry.path().filename().string();
        if (name != current && name != previous && !name.ends_with(".partial"))
            older.push_back(entry);
    }
    std::ranges::sort(older, [](const auto& a, const auto& b) {
        std::error_code ignored;
        return fs::last_write_time(a, ignored) > fs::last_write_time(b, ignored);
    });
    // The previous version was spared above and counts as one of the kept ones, so the loop starts
    // at 2 - 1 = 1. Updating 1.3 to 1.4 with 1.2, 1.1 and 1.0 also there, 1.2 being the last
    // modified of them, keeps 1.3 and 1.2 and removes the other two.
    for (std::size_t i = kept_older_versions > 0 ? kept_older_versions - 1 : 0; i < older.size(); ++i)
        fs::remove_all(older[i].path(), error);
}

}

std::optional<UserInstall> find_user_install(const fs::path& program)
{
    // ROOT/versions/<version>/bin/mirvak-desktop
    const fs::path version_folder = program.parent_path().parent_path();
    const fs::path versions = version_folder.parent_path();
    if (program.filename() != fs::path(installed_program).filename() || versions.filename() != "versions")
        return std::nullopt;
    UserInstall install { versions.parent_path() };
    std::error_code error;
    // The link is what an update switches, so a folder laid out alike but without it is not taken
    // for an installation.
    if (!fs::is_symlink(install.root / "current", error))
        return std::nullopt;
    return install;
}

Result<void> install_release(const UserInstall& install, std::string_view version, const fs::path& archive_file)
{
    const int descriptor = ::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail("The update could not be unpacked: the package could not be read");
    auto installed = install_release(install, version, descriptor);
    ::close(descriptor);
    return installed;
}

Result<void> install_release(const UserInstall& install, std::string_view version, int archive_descriptor)
{
    if (!is_plain_version(version))
        return fail("The update's version is not a plain version number");
    const fs::path versions = install.root / "versions";
    const fs::path staging = versions / (std::string(version) + ".partial");
    const fs::path final_folder = versions / std::string(version);
    std::error_code error;
    // An attempt that was cut short may have left this folder; unpacking into it would mix its
    // files with the new ones.
    fs::remove_all(staging, error);
    fs::create_directories(staging, error);
    if (error)
        return fail("The update could not be installed: " + versions.string() + " is not writable");

    const auto cleanup = [&] { fs::remove_all(staging, error); };
    if (auto unpacked = unpack(archive_descriptor, staging); !unpacked) {
        cleanup();
        return unpacked;
    }
    // Neither the program nor its folder may be a link (the archive holds none; this checks).
    const fs::path program = staging / installed_program;
    if (fs::is_symlink(program.parent_path(), error) || fs::is_symlink(program, error) || !fs::is_regular_file(program, error)
        || ::access(program.c_str(), X_OK) != 0) {
        cleanup();
        return fail("The update does not contain the application");
    }
    sync_tree(staging);

    std::string previous;
    if (const auto target = fs::read_symlink(install.root / "current", error); !error)
        previous = target.filename().string();
    // This test has to come before the removal below: the final folder would be the one "current"
    // points to, and deleting it would take away the installed program.
    if (previous == version) {
        cleanup();
        return fail("Version " + std::string(version) + " is already the installed version");
    }
    // A folder of this version may remain from an earlier installation or a switch that failed,
    // and rename() cannot replace a folder that has files in it.
    fs::remove_all(final_folder, error);
    if (::rename(staging.c_str(), final_folder.c_str()) != 0) {
        cleanup();
        return fail("The update could not be installed: its folder could not be put in place");
    }
    // On failure the new folder stays under "versions" while "current" keeps its old target;
    // another attempt at the same version replaces it.
    if (auto switched = make_current(install, version); !switched)
        return switched;
    remove_old_versions(install, version, previous);
    return {};
}

}
