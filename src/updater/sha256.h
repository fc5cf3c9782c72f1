#pragma once
// SHA-256 over data that arrives piece by piece, through the system's own: OpenSSL's EVP on Linux
// (sha256_openssl.cpp), BCrypt on Windows (platform/sha256_windows.cpp).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::updater {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits. Ends the computation.
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> _context;
};

// `count` bytes as lower-case hexadecimal digits.
std::string hex_text(const unsigned char* bytes, std::size_t count);

// The digest of the whole file, read in blocks. Fails with a Portuguese Failure naming the file.
std::string sha256_of_file(const std::filesystem::path& path);

}  // namespace tolvane::updater
