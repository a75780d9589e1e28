/*
 * Picks the newest release folder that is newer than the caller's version and holds a package for
 * its platform, and turns that folder's manifest.json into the reply. check_for_update checks its
 * arguments first, then walks the folder once, keeping the best candidate so far. parse_version
 * reads both the caller's version and the folder names, so the two compare part by part as
 * numbers. Nothing is cached between calls.
 */
#include "updates/releases.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>

namespace mirvak::service {

std::optional<Version> parse_version(std::string_view text)
{
    // Starts as all zeros, so parts that are not given count as 0: "1.2" becomes {1, 2, 0, 0} and
    // equals "1.2.0".
    Version version {};
    std::size_t part = 0;
    while (true) {
        // Refuses a fifth number ("1.2.3.4.5"), empty text and a trailing dot ("1."), which leaves
        // nothing after the dot is removed.
        if (part == version.size() || text.empty())
            return std::nullopt;
        long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars accepts a minus sign, and "-0" would give 0, so the sign is refused by its
        // character too. A number too large for long comes back as an error.
        if (error != std::errc() || end == text.data() || number < 0 || text[0] == '+' || text[0] == '-')
            return std::nullopt;
        version[part++] = number;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty())
            return version;
        if (text[0] != '.')
            return std::nullopt;
        text.remove_prefix(1);
    }
}

namespace {

bool is_platform_word(std::string_view text)
{
    // No dash is allowed, so "{target}-{arch}" has exactly one and cannot be split in two ways.
    return !text.empty() && text.size() <= 32
        && std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}

Reply check_for_update(const std::filesystem::path& releases_dir, std::string_view target, std::string_view arch,
    std::string_view current_version)
{
    if (!is_platform_word(target) || !is_platform_word(arch))
        return Reply::refuse(400, "invalid_platform", "Unknown target or architecture.");
    const auto current = parse_version(current_version);
    if (!current)
        return Reply::refuse(400, "invalid_version", "The current version is not a version number.");

    const auto platform = std::string(target) + "-" + std::string(arch);
    std::optional<Version> best_version;
    nlohmann::json best;
    std::error_code error;
    if (!releases_dir.empty() && std::filesystem::is_directory(releases_dir, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(releases_dir, error)) {
            const auto version = parse_version(entry.path().filename().string());
            // Folder names that are not versions are skipped, and so is a release no newer than
            // the best so far, before its manifest is opened.
            if (!version || !entry.is_directory() || *version <= *current || (best_version && *version <= *best_version))
                continue;
            std::ifstream file(entry.path() / "manifest.json");
            // With exceptions off, a missing or malformed file gives a discarded value, which is
            // not an object.
            auto manifest = nlohmann::json::parse(file, nullptr, false);
            if (!manifest.is_object()) {
                std::cerr << "[service] releases: " << entry.path() << " has no readable manifest.json\n";
                continue;
            }
            const auto platforms = manifest.find("platforms");
            if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform))
                continue;
            const auto& package = (*platforms)[platform];
            if (!package.is_object() || !package.contains("url") || !package.contains("signature"))
                continue;
            // Set only once the package is found, so a newer release without this platform does
            // not hide an older one that has it.
            best_version = version;
            best = {
                { "version", entry.path().filename().string() },
                { "notes", manifest.value("notes", "") },
                { "pub_date", manifest.value("pub_date", "") },
                { "platforms", { { platform, { { "url", package["url"] }, { "signature", package["signature"] } } } } },
            };
        }
    }
    if (!best_version) {
        // The updater's convention for "no newer version".
        Reply none;
        none.status = 204;
        return none;
    }
    Reply reply;
    reply.body = std::move(best);
    return reply;
}

}
