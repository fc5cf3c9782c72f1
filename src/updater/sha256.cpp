// What the digest needs besides the system's SHA-256 (sha256_openssl.cpp on Linux,
// platform/sha256_windows.cpp on Windows): the hexadecimal form and a file's digest.
#include "updater/sha256.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/fs_text.h"
#include "core/system_error_text.h"

namespace tolvane::updater {

namespace {

constexpr std::size_t file_block_size = 1 << 20;

}  // namespace

// The high four bits come first: 0xA7 gives "a7". The bytes are unsigned, so the shift always
// yields an index from 0 to 15.
std::string hex_text(const unsigned char* bytes, std::size_t count) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

std::string sha256_of_file(const std::filesystem::path& path) {
    // Cleared so that read_failure cannot report an error left by an earlier call; if it is still
    // 0 at a failure, EIO stands in.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    const auto read_failure = [&path] {
        const int error = errno != 0 ? errno : EIO;
        return system_failure("ler o arquivo", path_to_utf8(path), std::error_code(error, std::generic_category()));
    };
    if (!in) throw read_failure();
    Sha256 digest;
    std::vector<char> block(file_block_size);
    // The last read usually comes up short and sets failbit, yet its gcount bytes still count. A
    // file of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
    // Only badbit means a failed read here, since reaching the end sets failbit too.
    if (in.bad()) throw read_failure();
    return digest.hex_digest();
}

}  // namespace tolvane::updater
