/*
 * Decides whether a server's answer offers a release worth installing, and whether the signed text
 * that came with a package agrees with that offer. Both decisions rest on compare_versions, which
 * parses two texts into numbers and pre-release parts and compares them piece by piece. The
 * AvailableUpdate that read_update_manifest fills in is what check_signed_release takes as the
 * offer. Nothing is kept between calls; bad input comes back as an empty optional or a failure
 * text.
 */
#include "plugins/updater/update_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace mirvak {

namespace {

struct ParsedVersion {
    std::vector<unsigned long long> numbers;
    std::vector<std::string_view> pre_release;    // empty for a release
};

bool all_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps empty parts, so "1..2" gives "1", "", "2" and an empty text gives one empty part. parse
// relies on this to refuse doubled, leading and trailing dots.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<ParsedVersion> parse(std::string_view text)
{
    if (text.starts_with('v') || text.starts_with('V'))
        text.remove_prefix(1);
    // The build metadata goes first because it may hold a dash itself: in "1.0.0+a-b" the dash
    // must not start a pre-release.
    text = text.substr(0, text.find('+'));
    ParsedVersion version;
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = split(text.substr(dash + 1), '.');
        if (std::ranges::any_of(version.pre_release, [](std::string_view part) { return part.empty(); }))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    for (const auto part : split(text, '.')) {
        unsigned long long number = 0;
        // from_chars stops at the first character that is no digit and still reports success, so
        // "1x" would read as 1 without the all_digits test. A number too big for the type, such as
        // 18446744073709551616, is an error and makes the whole text no version.
        if (!all_digits(part) || std::from_chars(part.data(), part.data() + part.size(), number).ec != std::errc())
            return std::nullopt;
        version.numbers.push_back(number);
    }
    return version;
}

int compare_identifiers(std::string_view left, std::string_view right)
{
    const bool left_numeric = all_digits(left);
    const bool right_numeric = all_digits(right);
    if (left_numeric && right_numeric) {
        // Numeric identifiers stay text, so no length overflows. Without leading zeros the longer
        // one is the larger: "2" comes before "10" because 1 digit is fewer than 2, and "007"
        // equals "7". Equal lengths go on to the character comparison below, which orders digits
        // correctly.
        const auto l = left.find_first_not_of('0'), r = right.find_first_not_of('0');
        left = l == std::string_view::npos ? "" : left.substr(l);
        right = r == std::string_view::npos ? "" : right.substr(r);
        if (left.size() != right.size())
            return left.size() < right.size() ? -1 : 1;
    } else if (left_numeric != right_numeric) {
        return left_numeric ? -1 : 1;    // numeric identifiers come first
    }
    const int order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1
                                      : 0;
}

std::string text_member(const nlohmann::json& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}

std::optional<int> compare_versions(std::string_view left, std::string_view right)
{
    const auto l = parse(left), r = parse(right);
    if (!l || !r)
        return std::nullopt;
    const auto length = std::max(l->numbers.size(), r->numbers.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = i < l->numbers.size() ? l->numbers[i] : 0;
        const auto b = i < r->numbers.size() ? r->numbers[i] : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With equal numbers the side without a pre-release is the newer: "1.2.0-beta" against "1.2.0"
    // gives -1, and two plain releases give 0.
    if (l->pre_release.empty() || r->pre_release.empty())
        return l->pre_release.empty() == r->pre_release.empty() ? 0 : l->pre_release.empty() ? 1
                                                                                             : -1;
    for (std::size_t i = 0; i < std::min(l->pre_release.size(), r->pre_release.size()); ++i)
        if (const int order = compare_identifiers(l->pre_release[i], r->pre_release[i]); order != 0)
            return order;
    if (l->pre_release.size() == r->pre_release.size())
        return 0;
    return l->pre_release.size() < r->pre_release.size() ? -1 : 1;
}

Result<std::optional<AvailableUpdate>> read_update_manifest(
    std::string_view body, std::string_view target, std::string_view arch, std::string_view current_version)
{
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::optional<AvailableUpdate> {};
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so takes the same failure as a wrong JSON type.
    const auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object())
        return fail("The update server's answer is not an update manifest");

    AvailableUpdate update {
        .version = text_member(manifest, "version"),
        .notes = text_member(manifest, "notes"),
        .pub_date = text_member(manifest, "pub_date"),
    };
    const auto newer = compare_versions(update.version, current_version);
    if (!newer)
        return fail("The update server named an invalid version: \"" + update.version.substr(0, 40) + "\"");
    // Decided before the package is looked at, so an offer that is not newer answers nothing even
    // if it lacks a package for this platform.
    if (*newer <= 0)
        return std::optional<AvailableUpdate> {};

    // Points at the manifest itself when it has no "platforms" member, otherwise at this
    // platform's entry inside it. The contains test has to precede the lookup, since indexing a
    // const JSON object with an absent key is undefined.
    const nlohmann::json* package = &manifest;
    if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        const auto key = std::string(target) + "-" + std::string(arch);
        if (!platforms->is_object() || !platforms->contains(key))
            return fail("Version " + update.version + " has no package for " + key);
        package = &(*platforms)[key];
    }
    if (!package->is_object())
        return fail("The update server's answer is not an update manifest");
    update.url = text_member(*package, "url");
    update.signature = text_member(*package, "signature");
    if (update.url.empty() || update.signature.empty())
        return fail("Version " + update.version + " has no package address or no signature");
    if (!update.url.starts_with("https://") && !update.url.starts_with("http://"))
        return fail("Version " + update.version + " has a package address that is not a web address");
    return std::optional<AvailableUpdate> { std::move(update) };
}

Result<void> check_signed_release(std::string_view trusted_comment, const AvailableUpdate& offered,
    std::string_view target, std::string_view arch, std::string_view current_version)
{
    std::vector<std::string_view> words;
    for (std::size_t start = 0; start < trusted_comment.size();) {
        // When no space is left, find gives npos and min turns it into the end of the text. Runs
        // of spaces add no empty words, so they do not shift the positions read below.
        const auto end = std::min(trusted_comment.find(' ', start), trusted_comment.size());
        if (end > start)
            words.push_back(trusted_comment.substr(start, end - start));
        start = end + 1;
    }
    if (words.size() < 3 || words[0] != "mirvak")
        return fail("The update's signature does not say which release it is");
    const auto signed_version = words[1];
    const std::string platform = std::string(target) + "-" + std::string(arch);
    // An unreadable signed version gives an empty optional, which is unequal to 0 and so is
    // refused too.
    if (compare_versions(signed_version, offered.version) != 0)
        return fail("The update's signature is for version " + std::string(signed_version) + ", not " + offered.version);
    if (words[2] != platform)
        return fail("The update's signature is for " + std::string(words[2]) + ", not this computer (" + platform + ")");
    const auto newer = compare_versions(signed_version, current_version);
    if (!newer || *newer <= 0)
        return fail("The update's signature is for version " + std::string(signed_version) + ", which is not newer than "
            + std::string(current_version));
    // The signed file name, when given, is the one the manifest's address names.
    if (words.size() >= 4) {
        std::string_view address = offered.url;
        // Query and fragment are cut before the last slash is sought, since they may contain
        // slashes: "/d/app.tar.gz?from=a/b" gives "app.tar.gz".
        address = address.substr(0, std::min(address.find('?'), address.find('#')));
        const auto slash = address.rfind('/');
        const std::string_view offered_name = slash == std::string_view::npos ? address : address.substr(slash + 1);
        if (words[3] != offered_name)
            return fail("The update's signature is for the file " + std::string(words[3]) + ", not " + std::string(offered_name));
    }
    return {};
}

}
