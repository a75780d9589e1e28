// mirvak-service: the product web service the dashboard talks to.
//
//   mirvak-service [--listen 127.0.0.1:8787] [--database sqlite:///path/service.db | postgresql://...]
//                  [--twitch-identity-url URL] [--twitch-helix-url URL] [--releases DIR] ...
//   mirvak-service admin [--database URL] announce|retire|list-announcements|set-donation-link|list-feedback|
//                        purge-feedback|list-installations|delete-installation|help ...

#include "admin/admin.h"
#include "http/access_log.h"
#include "http/server.h"
#include "http/work_pool.h"
#include "official_schemes_data.h"
#include "result.h"
#include "routing/routes.h"
#include "speech/speech.h"
#include "storage/schema.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

using namespace mirvak::service;

namespace {

// Holds what the command line and the --config file can set. parse_options replaces the marks for
// "not given" (empty paths, -1) with derived values before it returns, so the code after it does
// not repeat those defaults.
struct Options {
    std::string listen { "127.0.0.1:8787" };
    // Empty until parse_options derives the SQLite file from data_dir.
    std::string database;
    std::filesystem::path data_dir;
    std::string identity_url { "https://id.twitch.tv" };
    std::string helix_url { "https://api.twitch.tv/helix" };
    // Stays empty when not given; official_schemes then returns the built-in set.
    std::string official_schemes_file;
    std::string releases_dir;
    // When empty, serve leaves the origins in the context's settings as they are.
    std::vector<std::string> allowed_origins;
    long mode_cooldown_seconds { 25 };
    long rate_per_minute { 120 };
    long threads { 16 };
    long token_cache_seconds { 60 };
    long synthesis_spacing_ms { 1000 };
    long queue { -1 };    // jobs waiting for a thread; -1: 16 per thread, at least 256
    long max_connections { 8192 };
    long max_connections_per_address { 256 };
    long drain_seconds { 10 };
    long request_head_seconds { 10 };
    long identity_checks { -1 };    // -1: half the threads, at least 2
    long address_rate_per_minute { 600 };
    long feedback_per_day { 20 };
    long anonymous_feedback_per_day { 5 };
    std::vector<std::string> metrics_readers;
    std::vector<std::string> trusted_proxies;
    bool access_log { true };
    // What parse_options did not take as an option of its own after "admin", in the order typed.
    std::vector<std::string> admin_args;
    bool admin { false };
    bool help { false };
    bool version { false };
};

// Goes to standard output for --help and to standard error after a parse error. Nothing ties it to
// the tables in parse_options, so a new option or a changed default has to be written here as
// well.
constexpr const char* usage_text = "usage: mirvak-service [--config FILE] [options]\n"
                                   "       mirvak-service admin [--database URL] COMMAND ...   (see: mirvak-service admin help)\n"
                                   "options (also as NAME = VALUE lines, without the dashes, in the --config file):\n"
                                   "  --listen HOST:PORT            address to serve on (default 127.0.0.1:8787; port 0 picks a free one)\n"
                                   "  --database URL                sqlite:///path/file.db (default: service.db in the data folder)\n"
                                   "                                or postgresql://user@host:port/dbname\n"
                                   "  --data-dir DIR                data folder (default $XDG_DATA_HOME/mirvak-service)\n"
                                   "  --twitch-identity-url URL     Twitch identity service (default https://id.twitch.tv)\n"
                                   "  --twitch-helix-url URL        Twitch Helix API (default https://api.twitch.tv/helix)\n"
                                   "  --releases DIR                releases folder for update checks (default: releases in the data folder)\n"
                                   "  --official-schemes FILE       JSON array of official colour schemes (default: the built-in set)\n"
                                   "  --allow-origin ORIGIN         a browser origin allowed to call the service (repeatable; default app://localhost)\n"
                                   "  --mode-cooldown-seconds N     wait between two mode changes of one user (default 25)\n"
                                   "  --rate-limit N                requests per minute per access token, 0 for none (default 120)\n"
                                   "  --threads N                   threads for the work that blocks: database, speech, Twitch (default 16)\n"
                                   "  --queue N                     requests that may wait for a free thread; beyond, 503 busy (default 256)\n"
                                   "  --max-connections N           open connections in all (default 8192, within the descriptor limit)\n"
                                   "  --max-connections-per-address N  open connections from one client address (default 256); raise it\n"
                                   "                                behind a reverse proxy, whose connections all come from one address\n"
                                   "  --drain-seconds N             on SIGTERM, how long the requests in flight may take (default 10)\n"
                                   "  --request-head-seconds N      time a client has to send a request's whole head (default 10)\n"
                                   "  --access-log on|off           one JSON line per request on standard output (default on)\n"
                                   "  --token-cache-seconds N       how long a checked token is trusted (default 60)\n"
                                   "  --identity-checks N           token checks waiting for Twitch at once; beyond, 503 (default half the threads)\n"
                                   "  --address-rate-limit N        requests a minute from one client address, checked before the token;\n"
                                   "                                0 for none (default 600)\n"
                                   "  --trusted-proxy ADDRESS       a reverse proxy whose X-Forwarded-For names the client (repeatable)\n"
                                   "  --feedback-per-day N          feedback reports one user may send in 24 hours (default 20)\n"
                                   "  --anonymous-feedback-per-day N  reports without a Twitch token one client address may send\n"
                                   "                                in 24 hours (default 5)\n"
                                   "  --metrics-reader ADDRESS      an address besides loopback that may read /mvc/metrics (repeatable)\n"
                                   "  --synthesis-spacing-ms N      least time between two syntheses of one user (default 1000)\n"
                                   "  -h, --help                    show this help and exit\n"
                                   "  -V, --version                 show the version and exit\n";

// An empty variable counts as unset. With neither variable the result is a relative folder, which
// parse_options makes absolute for the database against the working directory at start.
std::filesystem::path default_data_dir()
{
    if (const auto* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "mirvak-service";
    if (const auto* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/mirvak-service";
    return "mirvak-service-data";
}

// A configuration file holds the same options as the command line, one a line, without the
// dashes: "listen = 0.0.0.0:8787". Blank lines and lines starting with # are skipped; an option
// that may be repeated is written once per value. Its options come before the command line's,
// so the command line wins.
Expected<std::vector<std::string>, std::string> read_config_file(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::unexpected("cannot read the configuration file " + path);
    // Filled with name and value in turn, as if typed, so parse_options needs no second parser:
    // "threads = 4" becomes "--threads", "4".
    std::vector<std::string> args;
    std::string line;
    // Blank and comment lines are counted too, so the number in an error is the line an editor
    // shows.
    for (int number = 1; std::getline(file, line); ++number) {
        // The carriage return is trimmed as well, so a file with CRLF line ends reads the same.
        const auto trim = [](const std::string& text) {
            const auto first = text.find_first_not_of(" \t\r");
            if (first == std::string::npos)
                return std::string();
            return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        };
        line = trim(line);
        if (line.empty() || line.starts_with('#'))
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return std::unexpected(path + ":" + std::to_string(number) + ": expected NAME = VALUE");
        const auto name = trim(line.substr(0, equals));
        // Dashes are added below, so a name that has them already is refused. So is "config": a
        // file cannot pull in another one.
        if (name.empty() || name.starts_with('-') || name == "config")
            return std::unexpected(path + ":" + std::to_string(number) + ": expected NAME = VALUE");
        args.push_back("--" + name);
        args.push_back(trim(line.substr(equals + 1)));
    }
    return args;
}

// Works in three steps: the configuration file is spliced into the arguments, these are read from
// left to right with a later value replacing an earlier one, and what is still unset gets its
// derived default. The first error ends the parse and comes back as the text main prints above the
// usage.
Expected<Options, std::string> parse_options(int argc, char** argv)
{
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first --config is expanded; the break leaves a second one to the loop below, which
    // knows no option of that name.
    for (std::size_t at = 0; at < args.size(); ++at) {
        if (args[at] != "--config")
            continue;
        if (at + 1 >= args.size())
            return std::unexpected("missing value after --config");
        MIRVAK_TRY_ASSIGN(const auto from_file, read_config_file(args[at + 1]));
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(at), args.begin() + static_cast<std::ptrdiff_t>(at) + 2);
        // Placed in front, the file's values are read first. With "threads = 8" in the file,
        // "--threads 4 --config f" becomes "--threads 8 --threads 4" and ends as 4. Repeatable
        // options add up instead: the file's origins come first, then those of the command line.
        args.insert(args.begin(), from_file.begin(), from_file.end());
        break;
    }
    // Shared by the loop below and the two helpers: value() moves it onto the argument it returns,
    // so the loop's own increment then passes both the name and its value.
    std::size_t i = 0;
    // Takes whatever comes next, even if it starts with dashes; only the end of the arguments
    // counts as a missing value.
    auto value = [&](const std::string& name) -> Expected<std::string, std::string> {
        if (i + 1 >= args.size())
            return std::unexpected("missing value after " + name);
        return args[++i];
    };
    auto number = [&](const std::string& name, long& target) -> Expected<void, std::string> {
        MIRVAK_TRY_ASSIGN(const auto text, value(name));
        char* end = nullptr;
        // strtol stops at the first character it cannot use, so "25s" leaves end on the "s" and is
        // refused. Empty text needs its own test, because end then stands on the terminator just
        // as after a good number. Refusing negatives keeps -1 free as the mark for "not given" and
        // lets serve cast these values to std::size_t.
        target = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || target < 0)
            return std::unexpected(name + " needs a whole number");
        return {};
    };
    // The pointers lead into options, which outlives both maps. A plain text option needs only a
    // field, an entry here and its line in the usage.
    std::map<std::string, std::string*> texts {
        { "--listen", &options.listen },
        { "--database", &options.database },
        { "--twitch-identity-url", &options.identity_url },
        { "--twitch-helix-url", &options.helix_url },
        { "--official-schemes", &options.official_schemes_file },
        { "--releases", &options.releases_dir },
    };
    // As above for whole numbers, which go through number() and so cannot be negative.
    std::map<std::string, long*> numbers {
        { "--mode-cooldown-seconds", &options.mode_cooldown_seconds },
        { "--rate-limit", &options.rate_per_minute },
        { "--threads", &options.threads },
        { "--queue", &options.queue },
        { "--max-connections", &options.max_connections },
        { "--max-connections-per-address", &options.max_connections_per_address },
        { "--drain-seconds", &options.drain_seconds },
        { "--request-head-seconds", &options.request_head_seconds },
        { "--identity-checks", &options.identity_checks },
        { "--address-rate-limit", &options.address_rate_per_minute },
        { "--feedback-per-day", &options.feedback_per_day },
        { "--anonymous-feedback-per-day", &options.anonymous_feedback_per_day },
        { "--token-cache-seconds", &options.token_cache_seconds },
        { "--synthesis-spacing-ms", &options.synthesis_spacing_ms },
    };
    for (; i < args.size(); ++i) {
        // Stays on the option's name while value() moves i on; args does not change in this loop,
        // so the reference holds.
        const auto& arg = args[i];
        // After "admin" the help and version flags are not taken here; they end up in admin_args
        // for the admin code to judge.
        if ((arg == "--help" || arg == "-h") && !options.admin) {
            options.help = true;
            continue;
        }
        if ((arg == "--version" || arg == "-V") && !options.admin) {
            options.version = true;
            continue;
        }
        // Only the first "admin" switches the mode; a later one is an ordinary argument of the
        // command.
        if (arg == "admin" && !options.admin) {
            options.admin = true;
            continue;
        }
        // The service's own options are matched in admin mode too, wherever they stand: "admin
        // --database U announce" sets database to U and leaves just "announce" in admin_args. An
        // admin command therefore cannot have an option named like one of these, as it would be
        // taken here first.
        if (auto text = texts.find(arg); text != texts.end()) {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            *text->second = std::move(got);
        } else if (auto count = numbers.find(arg); count != numbers.end()) {
            MIRVAK_TRY(number(arg, *count->second));
        } else if (arg == "--metrics-reader") {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            options.metrics_readers.push_back(std::move(got));
        } else if (arg == "--trusted-proxy") {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            options.trusted_proxies.push_back(std::move(got));
        } else if (arg == "--access-log") {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            if (got != "on" && got != "off")
                return std::unexpected("--access-log takes on or off");
            options.access_log = got == "on";
        } else if (arg == "--data-dir") {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            options.data_dir = std::move(got);
        } else if (arg == "--allow-origin") {
            MIRVAK_TRY_ASSIGN(auto got, value(arg));
            options.allowed_origins.push_back(std::move(got));
        } else if (options.admin) {
            options.admin_args.push_back(arg);
        } else {
            return std::unexpected("unknown option " + arg);
        }
    }
    // Has to be settled first, since the database and releases paths below are built from it.
    if (options.data_dir.empty())
        options.data_dir = default_data_dir();
    if (options.database.empty())
        options.database = "sqlite://" + std::filesystem::absolute(options.data_dir / "service.db").string();
    if (options.releases_dir.empty())
        options.releases_dir = (options.data_dir / "releases").string();
    // Raised to 1 before the queue and the token checks are sized from it: 16 threads give a queue
    // of 256, 32 threads one of 512.
    if (options.threads < 1)
        options.threads = 1;
    // Deep enough that a few hundred clients each waiting on one answer are queued, not refused;
    // beyond it the wait would be longer than a client's patience.
    if (options.queue < 0)
        options.queue = std::max(256L, options.threads * 16);
    // 0 counts as not given here, unlike in the rate limits, where it means no limit. 16 threads
    // give 8 checks at once; 5 threads or fewer get the floor of 2.
    if (options.identity_checks < 1)
        options.identity_checks = std::max(2L, options.threads / 2);
    // Refused rather than raised quietly: with 0 a client would have no time at all to send its
    // head.
    if (options.request_head_seconds < 1)
        return std::unexpected("--request-head-seconds needs at least 1");
    if (options.max_connections < 1 || options.max_connections_per_address < 1)
        return std::unexpected("--max-connections and --max-connections-per-address need at least 1");
    return options;
}

// Connections need descriptors: the soft limit is raised to the hard one, and the connection cap
// kept below it with room for the database, the log and the calls to Twitch.
std::size_t connection_budget(std::size_t wanted)
{
    rlimit limit {};
    // If the limit cannot be read there is nothing to measure against, so the wanted number
    // stands.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again because setrlimit may fail; the cap then follows the limit really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t reserved = 256;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur <= reserved)
        return wanted;
    // The limit is above the reserve here, so the unsigned subtraction cannot wrap. With a hard
    // limit of 4096 the budget is 3840, and a wanted 8192 is cut to that; with a limit of 65536
    // the 8192 stands.
    return std::min<std::size_t>(wanted, static_cast<std::size_t>(limit.rlim_cur - reserved));
}

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8787" gives host "::1" and
// port 8787.
Expected<std::pair<std::string, int>, std::string> split_listen(const std::string& listen)
{
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        return std::unexpected("--listen needs HOST:PORT");
    auto host = listen.substr(0, colon);
    // The brackets are only notation in the option; serve puts them back for the address it
    // prints.
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    const long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
    // 0 is allowed and asks the system for a free port, which serve learns from bind.
    if (*end != '\0' || port < 0 || port > 65535)
        return std::unexpected("--listen has no valid port");
    return std::pair { host, static_cast<int>(port) };
}

// The text is handed on unparsed; the only error raised here is a file that cannot be opened.
Expected<std::string, std::string> official_schemes(const Options& options)
{
    if (options.official_schemes_file.empty())
        return std::string(built_in_official_schemes);
    std::ifstream file(options.official_schemes_file);
    if (!file)
        return std::unexpected("cannot read " + options.official_schemes_file);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the service from start to stop and returns the exit code: 2 for a bad --listen, 1 for a
// start that failed, 0 after an orderly stop. Everything that can fail is tried before the
// listening line is printed. Locals are destroyed in reverse order, so the server goes before the
// pool, the log and the context it was built with; keep that order when adding one.
int serve(const Options& options)
{
    // Signals are taken by one thread with sigwait, so stopping is an ordinary call. They are
    // blocked before any thread starts (the database and speech start some), since a thread
    // that does not block them would take the signal's default action: an exit on the spot.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, so this one call covers the
    // threads started further down.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Checked before the database is touched, and with the same exit code as an argument main
    // could not parse.
    const auto address = split_listen(options.listen);
    if (!address) {
        std::cerr << "mirvak-service: " << address.error() << '\n';
        return 2;
    }

    ServiceContext context;
    context.settings.mode_cooldown = std::chrono::seconds(options.mode_cooldown_seconds);
    context.settings.synthesis_spacing = std::chrono::milliseconds(options.synthesis_spacing_ms);
    context.settings.releases_dir = options.releases_dir;
    context.settings.max_feedback_per_day = static_cast<std::size_t>(options.feedback_per_day);
    context.settings.max_anonymous_feedback_per_day = static_cast<std::size_t>(options.anonymous_feedback_per_day);
    // Origins given as options replace the list in the settings; they are not added to it.
    if (!options.allowed_origins.empty())
        context.settings.allowed_origins = options.allowed_origins;

    // The pool is sized from the thread count plus one, so 16 threads ask for 17.
    auto pool = open_database(options.database, static_cast<std::size_t>(options.threads) + 1);
    if (!pool) {
        std::cerr << "mirvak-service: " << pool.error().message << '\n';
        return 1;
    }
    context.database = std::move(*pool);
    {
        // The lease lives only in this block, so its connection is free again before any request
        // is served.
        auto lease = context.database->acquire();
        if (!lease) {
            std::cerr << "mirvak-service: " << lease.error().message << '\n';
            return 1;
        }
        // Runs before the seeding, which needs the tables in place. A failure in either ends the
        // start before a port is bound, so no client meets a half-prepared database.
        auto version = migrate_schema(**lease);
        if (!version) {
            std::cerr << "mirvak-service: " << version.error().message << '\n';
            return 1;
        }
        auto schemes = official_schemes(options);
        if (!schemes) {
            std::cerr << "mirvak-service: " << schemes.error() << '\n';
            return 1;
        }
        auto seeded = seed_official_schemes(**lease, *schemes);
        if (!seeded) {
            std::cerr << "mirvak-service: official schemes: " << seeded.error().message << '\n';
            return 1;
        }
    }

    auto speech = Speech::start();
    if (!speech) {
        std::cerr << "mirvak-service: " << speech.error().message << '\n';
        return 1;
    }
    context.speech = std::move(*speech);
    // How long a refused token is remembered and how many tokens are kept are not set here, so
    // they stay at the validator's own 10 seconds and 50000 entries.
    context.tokens = std::make_unique<TokenValidator>(
        TokenValidator::Options {
            .identity_url = options.identity_url,
            .valid_for = std::chrono::seconds(options.token_cache_seconds),
            .max_concurrent_checks = static_cast<std::size_t>(options.identity_checks),
        },
        [](const std::string& why) { std::cerr << "mirvak-service: identity: " << why << '\n'; });
    context.helix = std::make_unique<HelixClient>(options.helix_url);
    // The second value follows the rate but has a floor: 120 a minute gives 60, while 10 a minute
    // gives 10 and not 5.
    const double per_minute = static_cast<double>(options.rate_per_minute);
    context.rate_limiter = std::make_unique<RateLimiter>(per_minute, std::max(10.0, per_minute / 2));
    const double per_address = static_cast<double>(options.address_rate_per_minute);
    // The same with a quarter and a floor of 20: 600 a minute gives 150, and the floor applies
    // below 80.
    context.address_limiter = std::make_unique<RateLimiter>(per_address, std::max(20.0, per_address / 4));
    context.settings.trusted_proxies = options.trusted_proxies;
    context.settings.metrics_readers = options.metrics_readers;

    // The log and the work pool are handed to the server below, so both are declared before it and
    // outlive it.
    AccessLog access_log(options.access_log);
    const auto threads = static_cast<std::size_t>(options.threads);
    WorkPool work_pool(threads, static_cast<std::size_t>(options.queue));
    // Building these options has a side effect: connection_budget raises the process's descriptor
    // limit, which has to happen before the server takes connections.
    HttpServer server(ServerOptions {
                          .host = address->first,
                          .port = address->second,
                          .head_deadline = std::chrono::seconds(options.request_head_seconds),
                          .drain_deadline = std::chrono::seconds(options.drain_seconds),
                          .max_connections = connection_budget(static_cast<std::size_t>(options.max_connections)),
                          .max_connections_per_address = static_cast<std::size_t>(options.max_connections_per_address),
                      },
        make_request_handler(context), work_pool, access_log);
    // Set once the server exists, since it reads from it, and before run, so no request can find
    // it unset. It holds references to locals of serve, which returns only after the work pool has
    // stopped; otherwise the process ends without destroying them.
    context.runtime_figures = [&server, &work_pool, &access_log, &context](std::string& out) {
        // Each source is read once into a snapshot. The snapshots are taken one after another
        // while work goes on, so figures of different sources need not add up exactly.
        const auto connections = server.figures();
        append_metric(out, "mirvak_connections_open", "gauge", "Open client connections.", static_cast<double>(connections.connections_open));
        // Counters end in _total and gauges do not, as Prometheus expects. Whoever reads the
        // metrics selects them by name, so a renamed one is lost to them.
        append_metric(out, "mirvak_connections_accepted_total", "counter", "Client connections taken.",
            static_cast<double>(connections.connections_accepted));
        append_metric(out, "mirvak_connections_refused_total", "counter", "Connections closed at once: too many in all or from one address.",
            static_cast<double>(connections.connections_refused));
        append_metric(out, "mirvak_request_heads_timed_out_total", "counter", "Connections closed because a request head did not arrive in time.",
            static_cast<double>(connections.heads_timed_out));
        append_metric(out, "mirvak_request_heads_too_large_total", "counter", "Requests refused for a head over the size or line limit.",
            static_cast<double>(connections.heads_too_large));
        append_metric(out, "mirvak_requests_in_flight", "gauge", "Requests read and not yet answered.",
            static_cast<double>(connections.requests_in_flight));
        const auto work = work_pool.figures();
        append_metric(out, "mirvak_work_threads", "gauge", "Threads for the work that blocks.", static_cast<double>(work.threads));
        append_metric(out, "mirvak_work_busy", "gauge", "Threads at work now.", static_cast<double>(work.busy));
        append_metric(out, "mirvak_work_queued", "gauge", "Requests waiting for a thread.", static_cast<double>(work.queued));
        append_metric(out, "mirvak_work_refused_total", "counter", "Requests answered 503 busy because the queue was full.",
            static_cast<double>(work.refused));
        // Counted inside the validator, so these figures cover its checks whichever request caused
        // them.
        const auto identity = context.tokens->figures();
        append_metric(out, "mirvak_identity_checks_total", "counter", "Token checks sent to Twitch.", static_cast<double>(identity.upstream_checks));
        append_metric(out, "mirvak_identity_failures_total", "counter", "Token checks Twitch did not answer.",
            static_cast<double>(identity.upstream_failures));
        append_metric(out, "mirvak_identity_cache_hits_total", "counter", "Tokens answered from the cache.", static_cast<double>(identity.cache_hits));
        append_metric(out, "mirvak_identity_shared_checks_total", "counter", "Requests that waited for a check of the same token in flight.",
            static_cast<double>(identity.shared_checks));
        append_metric(out, "mirvak_identity_busy_total", "counter", "Requests answered 503 identity_busy.", static_cast<double>(identity.busy_refusals));
        append_metric(out, "mirvak_identity_cached_tokens", "gauge", "Tokens in the cache.", static_cast<double>(identity.cached_tokens));
        append_metric(out, "mirvak_identity_checks_in_flight", "gauge", "Token checks waiting for Twitch.", static_cast<double>(identity.checks_in_flight));
        append_metric(out, "mirvak_access_log_dropped_total", "counter", "Access log lines lost to a slow reader.",
            static_cast<double>(access_log.dropped()));
    };
    // Done before the stopper starts, so a port that is taken can still end serve with a plain
    // return while no other thread refers to the server.
    const auto port = server.bind();
    if (!port) {
        std::cerr << "mirvak-service: " << port.error().message << '\n';
        return 1;
    }

    // The first signal drains: no new connections, the requests in flight answered, then the
    // exit. A second one ends the process at once.
    std::thread stopper([&server, signals] {
        // The set is captured by copy, so this thread does not depend on serve's local. A signal
        // that came during the start is still pending, because it was blocked, and is picked up
        // here at once.
        int received = 0;
        sigwait(&signals, &received);
        std::cerr << "mirvak-service: stopping; answering the requests in flight (a second signal stops at once)" << '\n';
        // Called from this thread while the main one is inside run; what ends run is this drain.
        server.drain();
        sigwait(&signals, &received);
        // Ends the process without running destructors, so a worker stuck on a dependency cannot
        // hold it up.
        std::_Exit(1);
    });
    // After an orderly stop the thread is still waiting for a second signal that may never come,
    // so joining it would hang the exit.
    stopper.detach();

    const auto shown_host = address->first.find(':') != std::string::npos ? "[" + address->first + "]" : address->first;
    // Flushed now: whoever started the service waits for this line before sending requests.
    std::cout << "mirvak-service listening on http://" << shown_host << ':' << *port << "/mvc\n";
    std::cout.flush();
    // Keeps the main thread for as long as the service runs, which is why the signals have a
    // thread of their own.
    server.run();
    // The drain deadline has passed or nothing was left in flight; a job stuck on a dependency
    // gets a moment more, then the process ends without waiting for it.
    if (!work_pool.stop(std::chrono::seconds(2))) {
        std::cerr << "mirvak-service: stopped with requests still at work past the drain time" << '\n';
        // A plain return would destroy the context and the pool while a job still uses them. The
        // message above is out already, since standard error is not buffered.
        std::_Exit(1);
    }
    std::cerr << "mirvak-service: stopped" << '\n';
    return 0;
}

}

// Chooses between help, version, admin command and service, in that order, so "--help --version"
// prints the help. Neither of the first two opens the database or creates anything. Arguments that
// cannot be parsed give exit code 2.
int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options) {
        std::cerr << "mirvak-service: " << options.error() << "\n"
                  << usage_text;
        return 2;
    }
    if (options->help) {
        std::cout << usage_text;
        return 0;
    }
    if (options->version) {
        std::cout << "mirvak-service " << MIRVAK_SERVICE_VERSION << '\n';
        return 0;
    }
    // Answered before the database is opened, so the help also works where the database cannot be
    // reached.
    if (options->admin && is_admin_help(options->admin_args))
        return print_admin_help(std::cout);
    if (options->admin) {
        // One connection is enough here, as there are no worker threads to share it with.
        auto pool = open_database(options->database, 1);
        if (!pool) {
            std::cerr << "mirvak-service: " << pool.error().message << '\n';
            return 1;
        }
        {
            // The block matters: with a pool of one, a lease still held when run_admin_command
            // gets the pool could leave it no connection to work with.
            auto lease = (*pool)->acquire();
            if (!lease) {
                std::cerr << "mirvak-service: " << lease.error().message << '\n';
                return 1;
            }
            // An admin command may be the first to touch a new database, so the schema is brought
            // up to date here too. The official schemes are not seeded on this path; serve does
            // that at its next start.
            if (auto version = migrate_schema(**lease); !version) {
                std::cerr << "mirvak-service: " << version.error().message << '\n';
                return 1;
            }
        }
        // The command's result becomes the exit code of the process.
        return run_admin_command(**pool, options->admin_args, std::cout, std::cerr);
    }
    return serve(*options);
}
