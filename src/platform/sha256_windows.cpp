// SHA-256 through the system's CNG (BCrypt), for the updater's Sha256 on Windows.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "updater/sha256.h"

namespace tolvane::updater {

namespace {

constexpr ULONG digest_size = 32;

[[noreturn]] void digest_failure() {
    // Only a lack of memory or a broken system can make CNG fail for SHA-256.
    throw std::runtime_error("SHA-256 indisponível.");
}

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~Context() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : _context(std::make_unique<Context>()) {
    // The hash object's memory is CNG's own (a null buffer), freed by BCryptDestroyHash.
    if (!succeeded(BCryptOpenAlgorithmProvider(&_context->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(_context->algorithm, &_context->hash, nullptr, 0, nullptr, 0, 0))) {
        digest_failure();
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData counts in a ULONG: a huge view goes in pieces.
    constexpr std::size_t most = 0x40000000;
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), most);
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!succeeded(BCryptHashData(_context->hash, data, static_cast<ULONG>(count), 0))) digest_failure();
        bytes.remove_prefix(count);
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[digest_size];
    if (!succeeded(BCryptFinishHash(_context->hash, digest, digest_size, 0))) digest_failure();
    return hex_text(digest, digest_size);
}

}  // namespace tolvane::updater
