// SHA-256 through OpenSSL's EVP interface (Linux).
#include <new>
#include <stdexcept>

#include <openssl/evp.h>

#include "updater/sha256.h"

namespace tolvane::updater {

namespace {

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
    return hex_text(digest, length);
}

}  // namespace tolvane::updater
