// mirvak-service: the product web service the dashboard talks to.
//
//   mirvak-service [--listen 127.0.0.1:8787] [--database sqlite:///path/service.db | postgresql://...]
//                  [--twitch-identity-url URL] [--twitch-helix-url URL] [--releases DIR] ...
//   mirvak-service admin [--database URL] announce|retire|list-announcements|set-donation-link|list-feedback ...

#include "admin/admin.h"
#include "http/server.h"
#include "official_schemes_data.h"
#include "speech/speech.h"
#include "storage/schema.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

using namespace mirvak::service;

namespace {

struct Options {
    std::string listen { "127.0.0.1:8787" };
    std::string database;
    std::filesystem::path data_dir;
    std::string identity_url { "https://id.twitch.tv" };
    std::string helix_url { "https://api.twitch.tv/helix" };
    std::string official_schemes_file;
    std::string releases_dir;
    std::vector<std::string> allowed_origins;
    long mode_cooldown_seconds { 25 };
    long rate_per_minute { 120 };
    long threads { 16 };
    long token_cache_seconds { 60 };
    long synthesis_spacing_ms { 1000 };
    std::vector<std::string> admin_args;
    bool admin { false };
    bool help { false };
    bool version { false };
};

constexpr char const* usage_text = "usage: mirvak-service [options]\n"
                                   "       mirvak-service admin [--database URL] COMMAND ...   (see: mirvak-service admin help)\n"
                                   "options:\n"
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
                                   "  --threads N                   request threads (default 16)\n"
                                   "  --token-cache-seconds N       how long a checked token is trusted (default 60)\n"
                                   "  --synthesis-spacing-ms N      least time between two syntheses of one user (default 1000)\n"
                                   "  -h, --help                    show this help and exit\n"
                                   "  -V, --version                 show the version and exit\n";

std::filesystem::path default_data_dir()
{
    if (auto const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "mirvak-service";
    if (auto const* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/mirvak-service";
    return "mirvak-service-data";
}

std::expected<Options, std::string> parse_options(int argc, char** argv)
{
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    auto value = [&](std::string const& name) -> std::expected<std::string, std::string> {
        if (i + 1 >= args.size())
            return std::unexpected("missing value after " + name);
        return args[++i];
    };
    auto number = [&](std::string const& name, long& target) -> std::expected<void, std::string> {
        auto text = value(name);
        if (!text)
            return std::unexpected(text.error());
        char* end = nullptr;
        target = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || target < 0)
            return std::unexpected(name + " needs a whole number");
        return {};
    };
    std::map<std::string, std::string*> texts {
        { "--listen", &options.listen },
        { "--database", &options.database },
        { "--twitch-identity-url", &options.identity_url },
        { "--twitch-helix-url", &options.helix_url },
        { "--official-schemes", &options.official_schemes_file },
        { "--releases", &options.releases_dir },
    };
    std::map<std::string, long*> numbers {
        { "--mode-cooldown-seconds", &options.mode_cooldown_seconds },
        { "--rate-limit", &options.rate_per_minute },
        { "--threads", &options.threads },
        { "--token-cache-seconds", &options.token_cache_seconds },
        { "--synthesis-spacing-ms", &options.synthesis_spacing_ms },
    };
    for (; i < args.size(); ++i) {
        auto const& arg = args[i];
        if ((arg == "--help" || arg == "-h") && !options.admin) {
            options.help = true;
            continue;
        }
        if ((arg == "--version" || arg == "-V") && !options.admin) {
            options.version = true;
            continue;
        }
        if (arg == "admin" && !options.admin) {
            options.admin = true;
            continue;
        }
        if (auto text = texts.find(arg); text != texts.end()) {
            auto got = value(arg);
            if (!got)
                return std::unexpected(got.error());
            *text->second = *got;
        } else if (auto count = numbers.find(arg); count != numbers.end()) {
            if (auto got = number(arg, *count->second); !got)
                return std::unexpected(got.error());
        } else if (arg == "--data-dir") {
            auto got = value(arg);
            if (!got)
                return std::unexpected(got.error());
            options.data_dir = *got;
        } else if (arg == "--allow-origin") {
            auto got = value(arg);
            if (!got)
                return std::unexpected(got.error());
            options.allowed_origins.push_back(*got);
        } else if (options.admin) {
            options.admin_args.push_back(arg);
        } else {
            return std::unexpected("unknown option " + arg);
        }
    }
    if (options.data_dir.empty())
        options.data_dir = default_data_dir();
    if (options.database.empty())
        options.database = "sqlite://" + std::filesystem::absolute(options.data_dir / "service.db").string();
    if (options.releases_dir.empty())
        options.releases_dir = (options.data_dir / "releases").string();
    if (options.threads < 1)
        options.threads = 1;
    return options;
}

std::expected<std::pair<std::string, int>, std::string> split_listen(std::string const& listen)
{
    auto const colon = listen.rfind(':');
    if (colon == std::string::npos)
        return std::unexpected("--listen needs HOST:PORT");
    auto host = listen.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long const port = std::strtol(listen.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535)
        return std::unexpected("--listen has no valid port");
    return std::pair { host, static_cast<int>(port) };
}

std::expected<std::string, std::string> official_schemes(Options const& options)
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

int serve(Options const& options)
{
    auto const address = split_listen(options.listen);
    if (!address) {
        std::cerr << "mirvak-service: " << address.error() << '\n';
        return 2;
    }

    ServiceContext context;
    context.settings.mode_cooldown = std::chrono::seconds(options.mode_cooldown_seconds);
    context.settings.synthesis_spacing = std::chrono::milliseconds(options.synthesis_spacing_ms);
    context.settings.releases_dir = options.releases_dir;
    if (!options.allowed_origins.empty())
        context.settings.allowed_origins = options.allowed_origins;

    auto pool = open_database(options.database, static_cast<std::size_t>(options.threads) + 1);
    if (!pool) {
        std::cerr << "mirvak-service: " << pool.error().message << '\n';
        return 1;
    }
    context.database = std::move(*pool);
    {
        auto lease = context.database->acquire();
        if (!lease) {
            std::cerr << "mirvak-service: " << lease.error().message << '\n';
            return 1;
        }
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
    context.tokens = std::make_unique<TokenValidator>(TokenValidator::Options {
        .identity_url = options.identity_url,
        .valid_for = std::chrono::seconds(options.token_cache_seconds),
    });
    context.helix = std::make_unique<HelixClient>(options.helix_url);
    double const per_minute = static_cast<double>(options.rate_per_minute);
    context.rate_limiter = std::make_unique<RateLimiter>(per_minute, std::max(10.0, per_minute / 2));

    // Signals are taken by one thread with sigwait, so stopping is an ordinary call.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    auto const threads = static_cast<std::size_t>(options.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    install_routes(server, context);

    int port = address->second;
    if (port == 0)
        port = server.bind_to_any_port(address->first);
    else if (!server.bind_to_port(address->first, port))
        port = -1;
    if (port <= 0) {
        std::cerr << "mirvak-service: cannot listen on " << options.listen << '\n';
        return 1;
    }

    std::thread stopper([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    stopper.detach();

    auto const shown_host = address->first.find(':') != std::string::npos ? "[" + address->first + "]" : address->first;
    std::cout << "mirvak-service listening on http://" << shown_host << ':' << port << "/mvc" << std::endl;
    bool const served = server.listen_after_bind();
    return served ? 0 : 1;
}

}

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
    if (options->admin) {
        auto pool = open_database(options->database, 1);
        if (!pool) {
            std::cerr << "mirvak-service: " << pool.error().message << '\n';
            return 1;
        }
        {
            auto lease = (*pool)->acquire();
            if (!lease) {
                std::cerr << "mirvak-service: " << lease.error().message << '\n';
                return 1;
            }
            if (auto version = migrate_schema(**lease); !version) {
                std::cerr << "mirvak-service: " << version.error().message << '\n';
                return 1;
            }
        }
        return run_admin_command(**pool, options->admin_args, std::cout, std::cerr);
    }
    return serve(*options);
}
