// The updater plug-in against a real HTTP server on the loopback: the check, the download with
// its progress events and the signature check, made with the real minisign tool; and the
// per-user installation that an update replaces.

#include "app/app_config.h"
#include "host_test_support.h"
#include "plugins/updater/http_download.h"
#include "plugins/updater/update_manifest.h"
#include "plugins/updater/updater_plugin.h"
#include "plugins/updater/user_install.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace mirvak {
namespace {

using testing::answer_within;
using testing::dispatch_async;
using testing::error_of;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// comparisons in the tests then report.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Creates the missing parent folders, so a test can write a nested path in one call.
void write_file(const fs::path& path, std::string_view contents, bool executable = false)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the mode changes or another program reads them.
    std::ofstream(path, std::ios::binary) << contents;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Runs a shell command line and returns the status of std::system(). The callers compare it with
// 0, which means that the whole && chain succeeded.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Encodes through the base64 tool. -w0 turns line wrapping off, so the result is a single line
// that fits a JSON string or a configuration value.
std::string base64_file(const fs::path& path)
{
    FILE* pipe = ::popen(("base64 -w0 " + path.string()).c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

fs::path scratch_folder()
{
    // mkdtemp() writes the chosen name over the X's, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/mirvak-updater-XXXXXX";
    return fs::path(mkdtemp(pattern));
}

// A release of version 9.0.0: the package (a .tar.gz of bin/mirvak-desktop), signed by the key
// the test build trusts, and the update server handing out its manifest and the package.
class UpdaterPlugin : public ::testing::Test {
protected:
    // Builds and signs the package, sets up the server's routes, starts it, and only then
    // registers the plug-in, whose configuration needs the server's port and the public key.
    void SetUp() override
    {
        // Stops here with a clear failure if minisign or tar is missing, before the longer command
        // below fails for the same reason.
        ASSERT_EQ(run("command -v minisign >/dev/null && command -v tar >/dev/null"), 0);
        // The command works inside the scratch folder. -W makes keys without a password, so
        // minisign does not stop to ask for one. Each .minisig signs the same package; they differ
        // in the key, the trusted comment or, with -l, the signature form.
        const auto d = dir.string();
        write_file(dir / "tree/bin/mirvak-desktop", "#!/bin/sh\necho new version\n" + std::string(300000, '#'), true);
        // Signed as scripts/release.sh signs: the trusted comment names release, platform and file.
        ASSERT_EQ(run("cd " + d + " && tar -czf package.tar.gz -C tree bin"
                                  " && minisign -G -W -p release.pub -s release.key >/dev/null"
                                  " && minisign -G -W -p other.pub -s other.key >/dev/null"
                                  " && minisign -S -s release.key -m package.tar.gz -x package.minisig"
                                  "      -t 'mirvak 9.0.0 linux-x86_64 package.tar.gz' >/dev/null"
                                  " && minisign -S -s other.key -m package.tar.gz -x other.minisig"
                                  "      -t 'mirvak 9.0.0 linux-x86_64 package.tar.gz' >/dev/null"
                                  " && minisign -S -s release.key -m package.tar.gz -x old.minisig"
                                  "      -t 'mirvak 1.0.0 linux-x86_64 package.tar.gz' >/dev/null"
                                  " && minisign -S -s release.key -m package.tar.gz -x arm.minisig"
                                  "      -t 'mirvak 9.0.0 linux-aarch64 package.tar.gz' >/dev/null"
                                  " && minisign -S -s release.key -m package.tar.gz -x renamed.minisig"
                                  "      -t 'mirvak 9.0.0 linux-x86_64 other-package.tar.gz' >/dev/null"
                                  " && minisign -S -l -s release.key -m package.tar.gz -x legacy.minisig"
                                  "      -t 'mirvak 9.0.0 linux-x86_64 package.tar.gz' >/dev/null"),
            0);
        package = read_file(dir / "package.tar.gz");
        // The manifest carries the whole .minisig file in base64, not just the signature line
        // inside it.
        signature = base64_file(dir / "package.minisig");

        // Records what the plug-in asked for and answers from the fixture's fields. The handlers
        // run on the listener thread, so tests change these fields between commands, not while one
        // is being answered.
        server.Get("/check", [this](const httplib::Request& request, httplib::Response& response) {
            asked_for = request.get_param_value("target") + " " + request.get_param_value("arch") + " "
                + request.get_param_value("current_version");
            // An empty manifest stands for a server with nothing to offer: 204 and no body.
            if (manifest.empty()) {
                response.status = 204;
                return;
            }
            // Separate from the body, so a test can send an error page with its own status.
            response.status = manifest_status;
            response.set_content(manifest, "application/json");
        });
        // Serves the genuine package unless a test has put other bytes in package_served.
        server.Get("/package.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(package_served.empty() ? package : package_served, "application/gzip");
        });
        // Announces the whole package, sends half of it and hangs up.
        server.Get("/short/package.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(package.size(), "application/gzip",
                [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(package.data(), package.size() / 2);
                    // Returning false breaks the response off, so the client gets fewer bytes than
                    // the announced length.
                    return false;
                });
        });
        // Sends the client elsewhere, over plain http.
        server.Get("/moved/package.tar.gz", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "http://updates.example.org/package.tar.gz");
        });
        // The system picks a free port, so parallel runs do not collide. Binding comes before the
        // thread starts because the endpoint below needs the port number.
        port = server.bind_to_any_port("127.0.0.1");
        listener = std::thread([this] { server.listen_after_bind(); });

        // The {{...}} parts are placeholders that the plug-in fills in for each check; the first
        // test compares the values that arrive.
        config.updater.endpoint = "http://127.0.0.1:" + std::to_string(port)
            + "/check?target={{target}}&arch={{arch}}&current_version={{current_version}}";
        // The trusted key is that of release.key, so a signature made with other.key must be
        // refused.
        config.updater.public_key = base64_file(dir / "release.pub");
        // The test server is plain http on the loopback, as in test builds.
        config.updater.allow_loopback_http = true;
        register_updater(dispatcher, context);
    }

    // stop() ends the listening call, and the thread must be joined before the fixture goes, since
    // destroying a joinable std::thread ends the program. One test has already stopped the server
    // itself by then.
    void TearDown() override
    {
        server.stop();
        listener.join();
        fs::remove_all(dir);
    }

    // Builds the per-platform form with one entry for linux-x86_64. The path picks the server
    // route, so a test can point the download at the short or the redirecting one.
    std::string manifest_for(const std::string& version, const std::string& sig, const std::string& path = "/package.tar.gz")
    {
        return Json { { "version", version }, { "notes", "Faster chat" }, { "pub_date", "2026-12-01T00:00:00Z" },
            { "platforms",
                { { "linux-x86_64",
                    { { "url", "http://127.0.0.1:" + std::to_string(port) + path }, { "signature", sig } } } } } }
            .dump();
    }

    // The progress events the main window received, in order, as "Started 1234" lines.
    std::vector<std::string> progress_events()
    {
        // Runs the posted work first, because the scripts are read straight afterwards.
        platform.run_posted();
        std::vector<std::string> seen;
        // Skips scripts for other windows and for other events.
        for (const auto& page : platform.scripts) {
            if (page.label != "main" || page.script.find("mirvak://updater-progress") == std::string::npos)
                continue;
            // An event name may stand in the script with plain quotes or, inside a nested string,
            // with escaped ones; both are matched. The list follows the order in which the scripts
            // arrived.
            for (const char* event : { "Started", "Progress", "Finished" })
                if (page.script.find(std::string("\\\"") + event) != std::string::npos
                    || page.script.find(std::string("\"") + event + "\"") != std::string::npos)
                    seen.emplace_back(event);
        }
        return seen;
    }

    // Set by its initialiser, before SetUp(), because context further down builds its paths from
    // it.
    fs::path dir = scratch_folder();
    // package and signature are the genuine pair, package_served replaces the package when it is
    // not empty, manifest is the next answer to a check, and asked_for is the last check's query.
    std::string package, signature, package_served, manifest, asked_for;
    int manifest_status = 200;
    httplib::Server server;
    int port = 0;
    std::thread listener;

    // The order of these members matters: events refers to platform, and context is built from the
    // members above it. Members are destroyed in reverse, so the dispatcher with its registered
    // commands goes first.
    AppConfig config = make_app_config();
    testing::FakePlatform platform;
    EventBus events { platform };
    RestartPlan plan;
    // The tests change config after the plug-in is registered and expect the change to take
    // effect, so the context must refer to this object and not to a copy.
    PluginContext context { config, platform, events, AppPaths { dir / "config", dir / "data" }, nullptr, &plan };
    Dispatcher dispatcher;
};

// Goes through the possible answers to a check in turn: nothing on offer, a newer release, the
// same release, an error status and no server at all.
TEST_F(UpdaterPlugin, CheckAsksForThisBuildAndReportsANewerReleaseOnly)
{
    // The manifest is still empty, so the server answers 204. That is a successful check with a
    // null result.
    auto none = answer_within(dispatch_async(dispatcher, "updater.check"));
    ASSERT_TRUE(none) << error_of(none);
    EXPECT_TRUE(none->is_null());
    EXPECT_EQ(asked_for, "linux x86_64 " + config.version);

    manifest = manifest_for("9.0.0", signature);
    auto found = answer_within(dispatch_async(dispatcher, "updater.check"));
    ASSERT_TRUE(found) << error_of(found);
    EXPECT_EQ(found->value("version", ""), "9.0.0");
    EXPECT_EQ(found->value("currentVersion", ""), config.version);
    EXPECT_EQ(found->value("body", ""), "Faster chat");

    manifest = manifest_for(config.version, signature);
    EXPECT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check"))->is_null()) << "same version: no update";

    manifest_status = 502;
    // The body is no manifest either, but the message must name the HTTP status, so the status has
    // to be looked at before the body is parsed.
    manifest = "<html>Bad gateway</html>";
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.check"))),
        "The update server answered HTTP 502");
    // After this nothing listens on the port, so the next check cannot connect.
    server.stop();
    const auto unreachable = error_of(answer_within(dispatch_async(dispatcher, "updater.check")));
    EXPECT_TRUE(unreachable.starts_with("The update server could not be reached")) << unreachable;
}

// Takes the commands in their required order: a check finds the offer, a download fetches that
// offer, and an install uses what was downloaded.
TEST_F(UpdaterPlugin, DownloadReportsProgressAndKeepsOnlyAVerifiedPackage)
{
    // Without an earlier check there is no offer, so the download has no address or signature to
    // work with.
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.download"))),
        "No update is available to download; check for updates first");

    manifest = manifest_for("9.0.0", signature);
    ASSERT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check")));
    auto downloaded = answer_within(dispatch_async(dispatcher, "updater.download"));
    ASSERT_TRUE(downloaded) << error_of(downloaded);
    auto events_seen = progress_events();
    // One Started, at least one Progress and one Finished make three.
    ASSERT_GE(events_seen.size(), 3u);
    EXPECT_EQ(events_seen.front(), "Started");
    EXPECT_EQ(events_seen.back(), "Finished");

    // The install refuses here: this test program is not a per-user installation.
    const auto refused = error_of(answer_within(dispatch_async(dispatcher, "updater.install")));
    // This refusal comes after the download step, so it also shows that install found the verified
    // package.
    EXPECT_NE(refused.find("was not installed for this user"), std::string::npos) << refused;
    // No program is planned for the restart, so a refused install does not affect what runs next.
    EXPECT_FALSE(plan.program().has_value());
}

// A command may name the version the user agreed to. It is compared with the offer on download and
// with the downloaded package on install, so a newer check cannot swap the release unnoticed.
TEST_F(UpdaterPlugin, ADownloadOrInstallOfAnotherVersionThanTheOneAgreedToIsRefused)
{
    // The updates folder may not exist before the first download, and is_empty() throws on a
    // missing path, so existence is tested first.
    const auto nothing_kept = [&] { return !fs::exists(dir / "data" / "updates") || fs::is_empty(dir / "data" / "updates"); };
    manifest = manifest_for("9.0.0", signature);
    ASSERT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check")));

    // The dialog showed 8.5.0, the last check found 9.0.0.
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.download_and_install", { { "version", "8.5.0" } }))),
        "The update on offer is now version 9.0.0, not 8.5.0; check for updates again");
    EXPECT_TRUE(nothing_kept());
    // The version is given as a number here; it must be reported as a wrong argument and not be
    // ignored, which would drop the comparison.
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.download", { { "version", 9 } }))),
        "Command updater.download needs the text argument 'version'");

    auto downloaded = answer_within(dispatch_async(dispatcher, "updater.download", { { "version", "9.0.0" } }));
    ASSERT_TRUE(downloaded) << error_of(downloaded);
    // Offer and package are both 9.0.0, so 8.5.0 is refused against the version that was
    // downloaded.
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.install", { { "version", "8.5.0" } }))),
        "The downloaded update is version 9.0.0, not 8.5.0; download it again");

    // A later check found nothing newer: the version shown is no longer on offer.
    manifest.clear();
    // The empty manifest gives 204, and this check must withdraw the earlier offer of 9.0.0 even
    // though its package has been downloaded.
    ASSERT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check")));
    EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.download_and_install", { { "version", "9.0.0" } }))),
        "Version 9.0.0 is no longer on offer; check for updates again");
    EXPECT_FALSE(plan.program().has_value());
}

// Each case pairs served bytes with a signature that does not fit them or the offer. The check
// still succeeds, so the refusal has to come from the download.
TEST_F(UpdaterPlugin, ATamperedOrForeignPackageIsRefusedAndNotKept)
{
    struct Case {
        const char* what;
        // The bytes the server sends in place of the genuine package.
        std::string served;
        std::string sig;
        const char* error;
    };
    std::string tampered = package;
    // Flips a single bit in the middle, so the length stays right and nothing but the signature
    // can reveal the change.
    tampered[tampered.size() / 2] ^= 0x20;
    const Case cases[] = {
        { "one byte changed on the way", tampered, signature, "does not match the downloaded file" },
        { "cut short", package.substr(0, package.size() - 100), signature, "does not match the downloaded file" },
        { "signed by another key", package, base64_file(dir / "other.minisig"), "key this build does not trust" },
        { "signature garbled", package, "bm90IGEgc2lnbmF0dXJl", "malformed" },
        // Genuine signatures of the release key, for something other than what the manifest offers.
        { "an older release offered as 9.0.0", package, base64_file(dir / "old.minisig"), "is for version 1.0.0, not 9.0.0" },
        { "another platform's package", package, base64_file(dir / "arm.minisig"), "is for linux-aarch64, not this computer" },
        { "another file's signature", package, base64_file(dir / "renamed.minisig"), "is for the file other-package.tar.gz" },
        { "the legacy form, which needs the whole file in memory", package, base64_file(dir / "legacy.minisig"), "legacy form" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        package_served = c.served;
        manifest = manifest_for("9.0.0", c.sig);
        ASSERT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check")));
        const auto error = error_of(answer_within(dispatch_async(dispatcher, "updater.download_and_install")));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // is_empty() throws if the folder is missing, so the download must have created it and
        // then removed its own file from it.
        EXPECT_TRUE(fs::is_empty(dir / "data" / "updates")) << "a refused download is removed";
        // The refused package must not count as downloaded, so a later install finds nothing to
        // use.
        EXPECT_EQ(error_of(answer_within(dispatch_async(dispatcher, "updater.install"))),
            "No update has been downloaded yet");
    }
    EXPECT_FALSE(plan.program().has_value());
}

// These downloads fail on address, size or length. The signature in the manifest is genuine in
// each case, so it cannot be the cause.
TEST_F(UpdaterPlugin, ADownloadThatIsTooLargeShortOrNotHttpsIsRefusedAndNotKept)
{
    struct Case {
        const char* what;
        std::string path;
        // 1ULL << 30 is 1,073,741,824 bytes, far above the test package, so the limit matters in
        // the case with 100 alone.
        std::uint64_t max_bytes;
        bool allow_loopback_http;
        const char* error;
    };
    const Case cases[] = {
        { "larger than the largest update", "/package.tar.gz", 100, true, "larger than the largest update this version takes (100 bytes)" },
        // libsoup notices the early end itself; the updater checks the length as well.
        { "cut short of the length announced", "/short/package.tar.gz", 1ULL << 30, true, "The update download failed" },
        { "plain http in a release build", "/package.tar.gz", 1ULL << 30, false, "is not an https address" },
        { "redirected to plain http elsewhere", "/moved/package.tar.gz", 1ULL << 30, true,
            "redirected to http://updates.example.org/package.tar.gz, which is not an https address" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.updater.max_package_bytes = c.max_bytes;
        // The check itself goes to the test server over plain http, so it needs the permission;
        // the case's own value is set after the check and applies to the download.
        config.updater.allow_loopback_http = true;
        manifest = manifest_for("9.0.0", signature, c.path);
        ASSERT_TRUE(answer_within(dispatch_async(dispatcher, "updater.check")));
        config.updater.allow_loopback_http = c.allow_loopback_http;
        const auto error = error_of(answer_within(dispatch_async(dispatcher, "updater.download")));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(!fs::exists(dir / "data" / "updates") || fs::is_empty(dir / "data" / "updates")) << "nothing is kept";
    }
}

TEST(UpdateAddresses, OnlyHttpsOrTheLoopbackInTestBuilds)
{
    EXPECT_TRUE(is_allowed_update_address("https://updates.example.org/p.tar.gz", false));
    // The permission covers the loopback alone; plain http to another host stays refused.
    EXPECT_FALSE(is_allowed_update_address("http://updates.example.org/p.tar.gz", true));
    EXPECT_FALSE(is_allowed_update_address("http://127.0.0.1:8787/p.tar.gz", false));
    EXPECT_TRUE(is_allowed_update_address("http://127.0.0.1:8787/p.tar.gz", true));
    EXPECT_TRUE(is_allowed_update_address("http://localhost/p.tar.gz", true));
    EXPECT_FALSE(is_allowed_update_address("http://127.0.0.1.example.org/p.tar.gz", true));
    EXPECT_FALSE(is_allowed_update_address("file:///etc/passwd", true));
    EXPECT_FALSE(is_allowed_update_address("not an address", true));
}

TEST(SignedReleases, TheTrustedCommentMustNameTheOfferedReleaseForThisPlatform)
{
    // The version and the address are what matter here. The address ends in ?x=1, which must not
    // count as part of the file name that the comment is compared with.
    const AvailableUpdate offered { "2.0.0", "", "", "https://example.org/releases/2.0.0/mirvak-desktop-2.0.0-linux-x86_64.tar.gz?x=1", "" };
    struct Case {
        const char* comment;
        const char* current;
        const char* error;    // empty: accepted
    };
    // "mirvak 2.0 linux-x86_64" passes because 2.0 equals 2.0.0 as a version and a comment without
    // a file name is accepted. The third field of the fifth case makes the running version 2.0.0,
    // so the same release is refused as not newer.
    const Case cases[] = {
        { "mirvak 2.0.0 linux-x86_64 mirvak-desktop-2.0.0-linux-x86_64.tar.gz", "1.1.7", "" },
        { "mirvak 2.0 linux-x86_64", "1.1.7", "" },
        { "mirvak 1.0.0 linux-x86_64 mirvak-desktop-2.0.0-linux-x86_64.tar.gz", "1.1.7", "is for version 1.0.0, not 2.0.0" },
        { "mirvak 2.0.0 linux-aarch64 mirvak-desktop-2.0.0-linux-x86_64.tar.gz", "1.1.7", "is for linux-aarch64" },
        { "mirvak 2.0.0 linux-x86_64 mirvak-desktop-2.0.0-linux-x86_64.tar.gz", "2.0.0", "which is not newer than 2.0.0" },
        { "mirvak 2.0.0 linux-x86_64 mirvak-desktop-1.0.0-linux-x86_64.tar.gz", "1.1.7", "is for the file mirvak-desktop-1.0.0" },
        { "timestamp:1765000000 file:mirvak-desktop-2.0.0-linux-x86_64.tar.gz hashed", "1.1.7", "does not say which release" },
        { "", "1.1.7", "does not say which release" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        const auto checked = check_signed_release(c.comment, offered, "linux", "x86_64", c.current);
        // An empty error marks a comment that must be accepted; otherwise the message must contain
        // the fragment.
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(checked) << checked.error().message;
        } else {
            ASSERT_FALSE(checked);
            EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
        }
    }
}

// The installation an update replaces: ROOT/versions/<version>, ROOT/current.
class UserInstallation : public ::testing::Test {
protected:
    // Lays out an installation with version 1.0.0 in use, whose program file holds just the word
    // "old" so that a test can tell it from a new one.
    void SetUp() override
    {
        dir = scratch_folder();
        root = dir / "lib/mirvak-desktop";
        write_file(root / "versions/1.0.0/bin/mirvak-desktop", "old", true);
        // The link's target is relative and is resolved from the folder that holds the link, so it
        // leads to root/versions/1.0.0.
        fs::create_directory_symlink("versions/1.0.0", root / "current");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the shell commands in a new folder and packs whatever they leave there. The name picks
    // both the folder and the archive, so it must differ between calls in one test.
    fs::path make_archive(const std::string& name, const std::string& members_command)
    {
        const auto tree = dir / ("tree-" + name);
        fs::create_directories(tree);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(run("cd " + tree.string() + " && " + members_command), 0);
        const auto archive = dir / (name + ".tar.gz");
        EXPECT_EQ(run("tar -czf " + archive.string() + " -C " + tree.string() + " ."), 0);
        return archive;
    }

    // Reads the link itself without following it and takes the last part of its target:
    // "versions/1.0.0" gives "1.0.0".
    std::string current_version() const { return fs::read_symlink(root / "current").filename().string(); }

    fs::path dir, root;
};

// The installation is worked out from the path of the running program. A system-wide program or
// one in a build folder does not lie under a versions folder and gives no result.
TEST_F(UserInstallation, IsFoundOnlyFromAProgramInsideIt)
{
    const auto found = find_user_install(root / "versions/1.0.0/bin/mirvak-desktop");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->root, root);
    // The path goes through the current link, so it stays valid when an update moves the link to
    // another version.
    EXPECT_EQ(found->current_program(), root / "current/bin/mirvak-desktop");
    EXPECT_FALSE(find_user_install("/usr/bin/mirvak-desktop"));
    EXPECT_FALSE(find_user_install(dir / "build/host/mirvak-desktop"));
}

// Installs 1.10.0 beside 1.0.0 and checks that the link moved, the new program is reached through
// it, and the old version's files are untouched.
TEST_F(UserInstallation, AGoodReleaseBecomesCurrentAndTheOldOneStays)
{
    const auto install = *find_user_install(root / "versions/1.0.0/bin/mirvak-desktop");
    const auto archive = make_archive("good", "mkdir -p bin share/applications && printf new > bin/mirvak-desktop"
                                              " && chmod +x bin/mirvak-desktop && printf entry > share/applications/x.desktop");
    ASSERT_TRUE(install_release(install, "1.10.0", archive));
    EXPECT_EQ(current_version(), "1.10.0");
    EXPECT_EQ(read_file(install.current_program()), "new");
    EXPECT_EQ(read_file(root / "versions/1.0.0/bin/mirvak-desktop"), "old");
    // The .partial folder is the place for unpacking; none may remain once the release is in
    // place.
    EXPECT_FALSE(fs::exists(root / "versions/1.10.0.partial"));
}

// Each archive or version is unusable in its own way. After each attempt the link must still name
// 1.0.0, so a failure leaves the working program in use.
TEST_F(UserInstallation, ABadArchiveNeverBecomesCurrent)
{
    const auto install = *find_user_install(root / "versions/1.0.0/bin/mirvak-desktop");
    // Random data hardly compresses, so the archive is close to 200,000 bytes and cutting it at
    // 5,000 leaves it broken in the middle of the program.
    write_file(dir / "truncated.tar.gz", read_file(make_archive("whole", "mkdir bin && head -c 200000 /dev/urandom > "
                                                                         "bin/mirvak-desktop && chmod +x bin/*"))
                                             .substr(0, 5000));
    struct Case {
        const char* what;
        fs::path archive;
        std::string version;
        const char* error;
    };
    // The path case has a complete archive with an executable program, so the version "../../evil"
    // is the sole reason for its refusal.
    const Case cases[] = {
        { "no program inside", make_archive("empty", "mkdir -p share && printf x > share/readme"), "2.0.0",
            "does not contain the application" },
        { "program not executable", make_archive("plain", "mkdir bin && printf x > bin/mirvak-desktop"), "2.0.0",
            "does not contain the application" },
        { "half a download", dir / "truncated.tar.gz", "2.0.0", "could not be unpacked" },
        { "not an archive", dir / "lib/mirvak-desktop/versions/1.0.0/bin/mirvak-desktop", "2.0.0",
            "could not be unpacked" },
        { "a version that is a path", make_archive("path", "mkdir bin && printf x > bin/mirvak-desktop && chmod +x bin/*"),
            "../../evil", "not a plain version" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto installed = install_release(install, c.version, c.archive);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().message.find(c.error), std::string::npos) << installed.error().message;
        EXPECT_EQ(current_version(), "1.0.0");
        // A failed attempt must also clean up its unpacking folder, which could otherwise get in
        // the way of the next try.
        EXPECT_FALSE(fs::exists(root / "versions" / (c.version + ".partial")));
    }
}

// The first half installs trees that hold something other than plain files and folders. The second
// half installs a plain tree with unusual modes and checks the modes it ends up with.
TEST_F(UserInstallation, LinksAndSpecialFilesAreRefusedAndModesNormalised)
{
    const auto install = *find_user_install(root / "versions/1.0.0/bin/mirvak-desktop");
    struct Case {
        const char* what;
        const char* members;
    };
    // Apart from the linked program, each tree offers an executable at bin/mirvak-desktop, so a
    // check of the program alone would not be enough; the whole tree has to be looked through.
    const Case refused[] = {
        { "bin/ a link out of the installation", "mkdir real && printf x > real/mirvak-desktop && chmod +x real/* && ln -s /tmp bin" },
        { "the program a link", "mkdir bin && ln -s /bin/sh bin/mirvak-desktop" },
        { "a link elsewhere in the tree", "mkdir -p bin share && printf x > bin/mirvak-desktop && chmod +x bin/* && ln -s /etc share/etc" },
        { "a hard link", "mkdir bin && printf x > bin/mirvak-desktop && chmod +x bin/* && ln bin/mirvak-desktop bin/again" },
        { "a named pipe", "mkdir bin && printf x > bin/mirvak-desktop && chmod +x bin/* && mkfifo bin/pipe" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // c refers to an element of the array, so &c - refused is its index. The archives become
        // refused-0 to refused-4, each with its own folder.
        const auto installed = install_release(install, "2.0.0", make_archive(std::string("refused-") + std::to_string(&c - refused), c.members));
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().message.find("not a plain file or folder"), std::string::npos) << installed.error().message;
        EXPECT_EQ(current_version(), "1.0.0");
        // The version folder must not exist, and the install of the same version 2.0.0 below has
        // to start afresh.
        EXPECT_FALSE(fs::exists(root / "versions/2.0.0"));
    }

    // 6777 is setuid and setgid with full access for everyone; 0666 and 0777 let everyone write.
    // The installed copies must come down to 0755 for the program and folders and 0644 for data.
    const auto archive = make_archive("modes", "mkdir -p bin share && printf x > bin/mirvak-desktop && chmod 6777 bin/mirvak-desktop"
                                               " && printf y > share/data && chmod 0666 share/data && chmod 0777 share");
    const auto installed = install_release(install, "2.0.0", archive);
    ASSERT_TRUE(installed) << installed.error().message;
    const auto mode = [&](const char* relative) {
        // Starts out zeroed, so if stat() fails the mode reads as 0 and the comparison reports it.
        struct stat status { };
        ::stat((root / "versions/2.0.0" / relative).c_str(), &status);
        // Keeps the permission bits along with setuid, setgid and sticky, and drops the file type.
        // A setuid bit left in place would show as 04755 and not pass for 0755.
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode("bin/mirvak-desktop"), 0755u);
    EXPECT_EQ(mode("share/data"), 0644u);
    EXPECT_EQ(mode("share"), 0755u);
}

// The archive holds a sound program and also a member named "../escaped", which would land one
// level above the folder it is unpacked into.
TEST_F(UserInstallation, AMemberNamedOutsideItsFolderIsRefused)
{
    const auto install = *find_user_install(root / "versions/1.0.0/bin/mirvak-desktop");
    write_file(dir / "tree-escape/bin/mirvak-desktop", "x", true);
    // Lies beside tree-escape, so from inside that folder tar reaches it as ../escaped.
    write_file(dir / "escaped", "evil");
    // -P keeps the "../" that tar would otherwise strip when it writes the archive.
    ASSERT_EQ(run("cd " + (dir / "tree-escape").string() + " && tar -P -czf ../escape.tar.gz bin ../escaped"), 0);
    // The archive already has its copy, so the source file is no longer needed.
    fs::remove(dir / "escaped");

    const auto installed = install_release(install, "2.0.0", dir / "escape.tar.gz");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find("outside its folder"), std::string::npos) << installed.error().message;
    // Unpacking into a folder directly under versions would put "../escaped" at this path.
    EXPECT_FALSE(fs::exists(root / "versions/escaped"));
    EXPECT_EQ(current_version(), "1.0.0");
}

}
}
