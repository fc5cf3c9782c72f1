#include "updater/sha256.h"

#include <cerrno>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "core/fs_text.h"
#include "core/system_error_text.h"

namespace tolvane::updater {

namespace {

constexpr std::size_t file_block_size = 1 << 20;

[[noreturn]] void digest_failure() {
    // Only an allocation or a library fault can make EVP fail for SHA-256.
    throw std::runtime_error("SHA-256 indisponível.");
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* handle = nullptr;
};

Sha256::Sha256() : _context(std::make_unique<Context>()) {
    _context->handle = EVP_MD_CTX_new();
    if (_context->handle == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex(_context->handle, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(_context->handle);
        digest_failure();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(_context->handle); }

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(_context->handle, bytes.data(), bytes.size()) != 1) digest_failure();
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context->handle, digest, &length) != 1) digest_failure();
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

std::string sha256_of_file(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    const auto read_failure = [&path] {
        const int error = errno != 0 ? errno : EIO;
        return system_failure("ler o arquivo", path_to_utf8(path), std::error_code(error, std::generic_category()));
    };
    if (!in) throw read_failure();
    Sha256 digest;
    std::vector<char> block(file_block_size);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) throw read_failure();
    return digest.hex_digest();
}

}  // namespace tolvane::updater
