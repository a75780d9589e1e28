// One update download as the app's updater makes it: the package fetched over HTTP into a file,
// then its minisign signature checked against the public key. Prints the milliseconds of each
// step; exit status 0 only when the signature matched.
//
//   update_fetch URL SIGNATURE_FILE PUBLIC_KEY_FILE OUTPUT_FILE

#include "plugins/updater/http_download.h"
#include "plugins/updater/minisign_signature.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_fetch URL SIGNATURE_FILE PUBLIC_KEY_FILE OUTPUT_FILE\n");
        return 2;
    }
    // The key and the signature as the app gets them: the key file's text, the signature file's.
    const auto key = mirvak::parse_minisign_public_key(read_file(argv[3]));
    if (!key) {
        std::fprintf(stderr, "%s\n", key.error().message.c_str());
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    if (auto fetched = mirvak::http_download(argv[1], argv[4], {},
            mirvak::DownloadPolicy { .max_bytes = std::uint64_t(1) << 40, .allow_loopback_http = true }); !fetched) {
        std::fprintf(stderr, "%s\n", fetched.error().message.c_str());
        return 1;
    }
    const double download_ms = ms_since(started);
    const auto verifying = std::chrono::steady_clock::now();
    if (auto verified = mirvak::verify_minisign_file(*key, read_file(argv[2]), argv[4]); !verified) {
        std::fprintf(stderr, "%s\n", verified.error().message.c_str());
        return 1;
    }
    std::printf("download %.1f ms, verify %.1f ms\n", download_ms, ms_since(verifying));
    return 0;
}
