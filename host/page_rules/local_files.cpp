#include "page_rules/local_files.h"

#include "common/percent_encoding.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace mirvak {

namespace {

bool is_inside(const std::filesystem::path& candidate, const std::filesystem::path& root)
{
    auto [root_end, candidate_at] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return root_end == root.end() && candidate_at != candidate.end();
}

}

Result<std::string> percent_decode(std::string_view text)
{
    // Once the text decodes, every "%" in it opens an escape, so "%00" is exactly an encoded NUL,
    // which the C library would take for the end of the path.
    auto decoded = mirvak::percent_decode(text, PlusSign::literal);
    if (!decoded || text.find("%00") != std::string_view::npos)
        return fail("Invalid escape in local file address");
    return std::move(*decoded);
}

Result<std::filesystem::path> local_file_for(std::string_view encoded_path, const std::filesystem::path& root)
{
    // Pages encode the whole path into one segment ("/%2Fhome%2F…"); a plain "/home/…" means the
    // same file. Either way the file's absolute path is what remains after decoding.
    while (encoded_path.starts_with('/'))
        encoded_path.remove_prefix(1);
    // Kept as a named Result: moving the text out with MIRVAK_TRY_ASSIGN makes g++ 12 report a
    // use of uninitialised memory that cannot happen (-Wmaybe-uninitialized).
    auto decoded = percent_decode(encoded_path);
    MIRVAK_TRY(decoded);
    if (!decoded->starts_with('/'))
        decoded->insert(0, 1, '/');

    const std::filesystem::path requested(*decoded);
    if (!requested.is_absolute())
        return fail("Local file addresses need an absolute path");

    return regular_file_inside(root, requested);
}

Result<std::filesystem::path> regular_file_inside(const std::filesystem::path& folder, const std::filesystem::path& requested)
{
    std::error_code error;
    const auto real_root = std::filesystem::canonical(folder, error);
    if (error)
        return fail("No local files are available");
    auto real_file = std::filesystem::canonical(requested, error);
    if (error)
        return fail("No such local file");
    if (!is_inside(real_file, real_root))
        return fail("This local file may not be shown");
    if (!std::filesystem::is_regular_file(real_file, error))
        return fail("No such local file");
    return real_file;
}

const ImageKind* image_kind_for_extension(std::string_view extension)
{
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const auto* kind = std::ranges::find(image_kinds, lower, &ImageKind::extension);
    return kind == image_kinds.end() ? nullptr : kind;
}

std::string_view local_file_content_type(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    const ImageKind* kind = extension.size() > 1 ? image_kind_for_extension(std::string_view(extension).substr(1)) : nullptr;
    return kind ? kind->content_type : "application/octet-stream";
}

}
