// SHA-256 through OpenSSL's EVP interface (Linux), whose libcrypto is loaded with the first digest:
// a command-line check, which hashes nothing, does not load it.
#include <new>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "platform/shared_library.h"
#include "updater/sha256.h"

namespace tolvane::updater {

namespace {

#define TOLVANE_TEXT_OF(value) #value
#define TOLVANE_TEXT(value) TOLVANE_TEXT_OF(value)

// The functions used here, by their names in evp.h, from the libcrypto of the headers' version.
struct Crypto {
    platform::SharedLibrary library{"libcrypto.so." TOLVANE_TEXT(OPENSSL_SHLIB_VERSION)};
#define TOLVANE_CRYPTO_FUNCTION(name) decltype(&::name) name = library.function<decltype(::name)>(#name)
    TOLVANE_CRYPTO_FUNCTION(EVP_MD_CTX_new);
    TOLVANE_CRYPTO_FUNCTION(EVP_MD_CTX_free);
    TOLVANE_CRYPTO_FUNCTION(EVP_DigestInit_ex);
    TOLVANE_CRYPTO_FUNCTION(EVP_DigestUpdate);
    TOLVANE_CRYPTO_FUNCTION(EVP_DigestFinal_ex);
    TOLVANE_CRYPTO_FUNCTION(EVP_sha256);
#undef TOLVANE_CRYPTO_FUNCTION
};

#undef TOLVANE_TEXT
#undef TOLVANE_TEXT_OF

const Crypto& crypto() {
    static const Crypto loaded;
    return loaded;
}

[[noreturn]] void digest_failure() {
    // Only an allocation or a library fault can make EVP fail for SHA-256.
    throw std::runtime_error("SHA-256 indisponível.");
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* handle = nullptr;
};

Sha256::Sha256() : _context(std::make_unique<Context>()) {
    const Crypto& library = crypto();
    _context->handle = library.EVP_MD_CTX_new();
    if (_context->handle == nullptr) throw std::bad_alloc();
    if (library.EVP_DigestInit_ex(_context->handle, library.EVP_sha256(), nullptr) != 1) {
        library.EVP_MD_CTX_free(_context->handle);
        digest_failure();
    }
}

// Only a digest that was made reaches here, so the library is loaded.
Sha256::~Sha256() { crypto().EVP_MD_CTX_free(_context->handle); }

void Sha256::update(std::string_view bytes) {
    if (crypto().EVP_DigestUpdate(_context->handle, bytes.data(), bytes.size()) != 1) digest_failure();
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto().EVP_DigestFinal_ex(_context->handle, digest, &length) != 1) digest_failure();
    return hex_text(digest, length);
}

}  // namespace tolvane::updater
