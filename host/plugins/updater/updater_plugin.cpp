// The updater plug-in: asks the update endpoint for a newer release, downloads its package with
// progress events, checks the package's minisign signature against the key of this build, and
// installs it into the per-user installation. Network and disk work runs on a thread of its
// own; one operation at a time. A download or install may name the version the user agreed to:
// it is refused when the release at hand is another one (a later check may have found a newer
// release, or none), so the user never gets a version they were not shown.

#include "plugins/updater/updater_plugin.h"
#include "plugins/updater/http_download.h"
#include "plugins/updater/minisign_signature.h"
#include "plugins/updater/update_manifest.h"
#include "plugins/updater/user_install.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirvak {

namespace {

constexpr std::string_view progress_event = "mirvak://updater-progress";
// Progress is reported at most this often: a fast line delivers thousands of chunks a second.
constexpr auto progress_interval = std::chrono::milliseconds(100);

constexpr std::string_view this_target = "linux";
#if defined(__x86_64__)
constexpr std::string_view this_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view this_arch = "aarch64";
#else
constexpr std::string_view this_arch = "unknown";
#endif

// With version 1.4.0 on x86-64, "/{{target}}/{{arch}}/{{current_version}}" becomes
// "/linux/x86_64/1.4.0". The search goes on at the place where the value was just put in, so a
// value must not contain its own placeholder, or the loop would not end.
std::string fill_endpoint(std::string endpoint, std::string_view version)
{
    const std::pair<std::string_view, std::string_view> values[] = {
        { "{{target}}", this_target },
        { "{{arch}}", this_arch },
        { "{{current_version}}", version },
    };
    for (const auto& [placeholder, value] : values)
        for (auto at = endpoint.find(placeholder); at != std::string::npos; at = endpoint.find(placeholder, at))
            endpoint.replace(at, placeholder.size(), value);
    return endpoint;
}

// Holds what one command leaves for the next: check stores the release on offer, download reads it
// and stores the verified package, install reads that. The public methods hand their work to
// run(), so the calling thread does not wait for network or disk. The object has to be owned by a
// shared_ptr, because the work keeps it alive through shared_from_this.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    explicit Updater(PluginContext& context)
        : m_config(context.config)    // lives as long as the process
        , m_events(context.events)
        , m_restart(context.restart)
        , m_downloads(context.paths.data_dir / "updates")
    {
    }

    void check(Reply reply)
    {
        run(std::move(reply), [self = shared_from_this()]() -> Result<Json> {
            MIRVAK_TRY_ASSIGN(std::optional<AvailableUpdate> found, self->ask_for_update());
            std::lock_guard lock(self->m_mutex);
            // An empty result is stored too, so an offer that has been withdrawn can no longer be
            // downloaded. A failed request leaves the earlier offer in place.
            self->m_available = found;
            if (!found)
                return Json(nullptr);
            const auto& update = *found;
            return Json {
                { "version", update.version },
                { "currentVersion", self->m_config.version },
                { "body", update.notes },
                { "date", update.pub_date },
            };
        });
    }

    void download(Reply reply, bool then_install, std::optional<std::string> agreed)
    {
        run(std::move(reply), [self = shared_from_this(), then_install, agreed = std::move(agreed)]() -> Result<Json> {
            MIRVAK_TRY(self->download_available(agreed));
            if (then_install) {
                MIRVAK_TRY(self->install_downloaded(agreed));
            }
            return Json(nullptr);
        });
    }

    void install(Reply reply, std::optional<std::string> agreed)
    {
        run(std::move(reply), [self = shared_from_this(), agreed = std::move(agreed)]() -> Result<Json> {
            MIRVAK_TRY(self->install_downloaded(agreed));
            return Json(nullptr);
        });
    }

private:
    struct Downloaded {
        AvailableUpdate update;
        fs::path file;
    };

    // One operation at a time, on its own thread; the reply settles from there.
    void run(Reply reply, std::function<Result<Json>()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            // Test and set happen under one lock, so two commands arriving together cannot both
            // start. The second one is rejected at once, not queued.
            if (m_busy) {
                reply.reject("The updater is busy with another request");
                return;
            }
            m_busy = true;
        }
        // Nobody joins this thread, so it owns what it needs: the shared_ptr keeps the Updater and
        // its mutex alive until the reply is settled.
        std::thread([self = shared_from_this(), reply = std::move(reply), work = std::move(work)] {
            // Nothing thrown on this thread may end the application: it becomes the answer.
            Result<Json> outcome = fail("The updater failed unexpectedly");
            try {
                outcome = work();
            } catch (const std::bad_alloc&) {
                outcome = fail("The updater ran out of memory");
            } catch (const std::exception& error) {
                outcome = fail(std::string("The updater failed: ") + error.what());
            } catch (...) {
                outcome = fail("The updater failed unexpectedly");
            }
            {
                // Cleared before the reply settles: a caller that sends its next command on
                // receiving the answer could otherwise find the updater still busy.
                std::lock_guard lock(self->m_mutex);
                self->m_busy = false;
            }
            reply.settle(std::move(outcome));
        }).detach();
    }

    Result<std::optional<AvailableUpdate>> ask_for_update()
    {
        MIRVAK_TRY_ASSIGN(const auto answer,
            http_get(fill_endpoint(m_config.updater.endpoint, m_config.version), m_config.updater.allow_loopback_http));
        if (answer.status == 204)
            return std::optional<AvailableUpdate> {};
        if (answer.status < 200 || answer.status >= 300)
            return fail("The update server answered HTTP " + std::to_string(answer.status));
        return read_update_manifest(answer.body, this_target, this_arch, m_config.version);
    }

    void report(std::string_view event, Json data)
    {
        m_events.emit_to("main", std::string(progress_event), Json { { "event", event }, { "data", std::move(data) } });
    }

    Result<void> download_available(const std::optional<std::string>& agreed)
    {
        // The offer is copied under the lock and the copy is used from here on, so the lock is not
        // held during the transfer.
        std::optional<AvailableUpdate> update;
        {
            std::lock_guard lock(m_mutex);
            update = m_available;
        }
        if (!update && agreed)
            return fail("Version " + *agreed + " is no longer on offer; check for updates again");
        if (!update)
            return fail("No update is available to download; check for updates first");
        // Versions are compared as exact text here, unlike in compare_versions: agreeing to "1.2"
        // does not cover an offer of "1.2.0".
        if (agreed && update->version != *agreed)
            return fail("The update on offer is now version " + update->version + ", not " + *agreed
                + "; check for updates again");
        MIRVAK_TRY_ASSIGN(const auto key, parse_minisign_public_key(m_config.updater.public_key));

        std::error_code error;
        fs::create_directories(m_downloads, error);
        const fs::path file = m_downloads / (std::string("package-") + std::to_string(::getpid()) + ".download");

        // Bytes received since the last Progress event, not the total: chunkLength is an increment
        // that the receiver has to add up. If the fortieth chunk of 16384 bytes is the first to
        // arrive 100 ms after the last report, one event carries 40 * 16384 = 655360.
        std::uint64_t pending_bytes = 0;
        auto last_report = std::chrono::steady_clock::now();
        bool started = false;
        DownloadProgress progress {
            .started =
                [&](std::optional<std::uint64_t> length) {
                    started = true;
                    report("Started", length ? Json { { "contentLength", *length } } : Json::object());
                },
            .chunk =
                [&](std::uint64_t length) {
                    pending_bytes += length;
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last_report >= progress_interval) {
                        report("Progress", Json { { "chunkLength", pending_bytes } });
                        pending_bytes = 0;
                        last_report = now;
                    }
                },
        };
        MIRVAK_TRY(http_download(update->url, file, progress,
            DownloadPolicy { .max_bytes = m_config.updater.max_package_bytes, .allow_loopback_http = m_config.updater.allow_loopback_http }));
        // Makes up for a download that did not call the started callback, so that a listener still
        // gets this event before Finished.
        if (!started)
            report("Started", Json::object());
        // What arrived after the last timed report; without it the increments would add up to less
        // than the package.
        if (pending_bytes > 0)
            report("Progress", Json { { "chunkLength", pending_bytes } });

        // Nothing that fails the signature, or is signed as another release than the one offered,
        // stays on disk, let alone gets installed.
        auto verified = verify_minisign_file(key, update->signature, file);
        // The signature must hold first, since the trusted comment means nothing until it has been
        // verified. A failure of the second check is moved into verified, so that both kinds of
        // failure share the removal below.
        if (verified) {
            if (auto release = check_signed_release(verified->trusted_comment, *update, this_target, this_arch, m_config.version); !release)
                verified = std::unexpected(release.error());
        }
        if (!verified) {
            fs::remove(file, error);
            return std::unexpected(verified.error());
        }
        // Sent after verification, so a listener that sees Finished knows the package was
        // accepted; a rejected one ends with the failed reply instead.
        report("Finished", Json::object());
        std::lock_guard lock(m_mutex);
        if (m_downloaded)
            fs::remove(m_downloaded->file, error);
        m_downloaded = Downloaded { *update, file };
        return {};
    }

    Result<void> install_downloaded(const std::optional<std::string>& agreed)
    {
        std::optional<Downloaded> downloaded;
        {
            std::lock_guard lock(m_mutex);
            downloaded = m_downloaded;
        }
        if (!downloaded)
            return fail("No update has been downloaded yet");
        if (agreed && downloaded->update.version != *agreed)
            return fail("The downloaded update is version " + downloaded->update.version + ", not " + *agreed
                + "; download it again");
        if (!m_restart)
            return fail("This build cannot install updates");
        std::error_code error;
        // /proc/self/exe leads to the file of the running program, whatever name or link it was
        // started by. If that file is not inside a per-user installation there is no folder to
        // update, and the request is refused before the package is opened.
        const auto program = fs::read_symlink("/proc/self/exe", error);
        const auto install = error ? std::nullopt : find_user_install(program);
        if (!install)
            return fail("This copy of the application was not installed for this user, so it cannot replace "
                        "itself; install version "
                + downloaded->update.version + " with the package manager it came from");

        // The file sat on disk since the download: it is copied where nobody else can reach it
        // and checked as it is copied, and the copy is what gets unpacked.
        MIRVAK_TRY_ASSIGN(const auto key, parse_minisign_public_key(m_config.updater.public_key));
        MIRVAK_TRY_ASSIGN(const fs::path copy, private_copy_folder());
        // Both descriptors close themselves on every return below, the early ones included. The
        // copy has no name, so it vanishes with its descriptor and needs no cleanup.
        Descriptor source(::open(downloaded->file.c_str(), O_RDONLY | O_CLOEXEC));
        Descriptor verified_copy(unnamed_file_in(copy));
        if (source.fd < 0)
            return fail("The downloaded update could not be read");
        if (verified_copy.fd < 0)
            return fail("The update could not be prepared: " + copy.string() + " is not writable");
        MIRVAK_TRY_ASSIGN(const auto verified,
            copy_and_verify_minisign(key, downloaded->update.signature, source.fd, verified_copy.fd));
        // Repeated from the download, now with the comment of the signature just verified against
        // the copy: a valid signature alone does not say that it covers this version and platform.
        MIRVAK_TRY(check_signed_release(verified.trusted_comment, downloaded->update, this_target, this_arch, m_config.version));
        MIRVAK_TRY(install_release(*install, downloaded->update.version, verified_copy.fd));

        // Removed only after the installation succeeded, so a failed attempt can be repeated
        // without another download. The record is dropped as well, as it would name a file that is
        // gone.
        fs::remove(downloaded->file, error);
        {
            std::lock_guard lock(m_mutex);
            m_downloaded.reset();
        }
        // A restart now starts the installed version through the installation's link.
        m_restart->use_program(install->current_program());
        return {};
    }

    // A folder of the user's own, not readable by others, for the unnamed copy of a package.
    Result<fs::path> private_copy_folder() const
    {
        std::error_code error;
        fs::path folder = m_downloads / "verified";
        fs::create_directories(folder, error);
        // create_directories leaves the mode of an existing folder alone, and that of a new one
        // depends on the umask, so the mode is set in either case. For an ordinary user chmod also
        // fails when the folder belongs to someone else.
        if (error || ::chmod(folder.c_str(), 0700) != 0)
            return fail("The update could not be prepared: " + folder.string() + " is not writable");
        return folder;
    }

    // A file with no name: no other process can open it by path. Where the file system cannot
    // make one, a named file that is unlinked at once.
    static int unnamed_file_in(const fs::path& folder)
    {
        const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These three errors can mean that the kernel or file system has no O_TMPFILE; an older
        // kernel, for example, sees a folder opened for writing and reports EISDIR. Any other
        // error, such as missing permission, is handed back as a negative descriptor without
        // trying a named file.
        if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return unnamed;
        std::string pattern = (folder / "package-XXXXXX").string();
        // mkostemp replaces the X characters in place, so the pattern has to be a writable string,
        // and the unlink below needs the name it filled in. The file is created with mode 0600 and
        // opened for reading and writing.
        const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (named >= 0)
            ::unlink(pattern.c_str());
        return named;
    }

    struct Descriptor {
        int fd;
        explicit Descriptor(int descriptor)
            : fd(descriptor)
        {
        }
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
        // A copy would make two owners of one descriptor number, and the second close could hit a
        // file that another thread had opened under that number meanwhile.
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
    };

    const AppConfig& m_config;
    EventBus& m_events;
    RestartPlan* m_restart;
    const fs::path m_downloads;

    // Guards the three members below, since commands arrive on one thread while the work runs on
    // another.
    std::mutex m_mutex;
    bool m_busy { false };
    std::optional<AvailableUpdate> m_available;
    std::optional<Downloaded> m_downloaded;
};

}

void register_updater(Dispatcher& dispatcher, PluginContext& context)
{
    // Each handler holds a share of the updater, which keeps it alive after this function returns.
    auto updater = std::make_shared<Updater>(context);
    dispatcher.add("updater.check", main_window_only, [updater](const Caller&, const Json&, Reply reply) { updater->check(std::move(reply)); });
    dispatcher.add("updater.download", main_window_only, [updater](const Caller&, const Json& args, Reply reply) {
        auto agreed = optional_string_argument(args, "version");
        // A malformed argument is rejected here, before run() marks the updater as busy.
        if (!agreed)
            return reply.reject(agreed.error().message);
        updater->download(std::move(reply), false, std::move(*agreed));
    });
    dispatcher.add("updater.install", main_window_only, [updater](const Caller&, const Json& args, Reply reply) {
        auto agreed = optional_string_argument(args, "version");
        if (!agreed)
            return reply.reject(agreed.error().message);
        updater->install(std::move(reply), std::move(*agreed));
    });
    dispatcher.add("updater.download_and_install", main_window_only, [updater](const Caller&, const Json& args, Reply reply) {
        auto agreed = optional_string_argument(args, "version");
        if (!agreed)
            return reply.reject(agreed.error().message);
        // Download and installation run as one piece of work, so no other updater command can come
        // between them.
        updater->download(std::move(reply), true, std::move(*agreed));
    });
}

}
