#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: bcrypt.h depends on its types.
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/release_downloader/sha256.h"

namespace quorvane::core::detail {

namespace {

// The CNG provider is opened once per process: opening it loads the algorithm, which costs more
// than hashing a small file.
BCRYPT_ALG_HANDLE sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return handle;
    }();
    return provider;
}

}  // namespace

// Windows' own CNG rather than QCryptographicHash: it uses the processor's SHA instructions
// where there are some, and hashing a large installer is time the user spends waiting.
struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
    }
};

Sha256::Sha256() : _state(std::make_unique<State>()) {
    const BCRYPT_ALG_HANDLE provider = sha256Provider();
    // The system keeps the hash object's memory itself when none is given.
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider, &_state->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t size) {
    while (size > 0) {
        const ULONG piece =
            static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        // CNG takes a non-const pointer but only reads the input.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data));
        if (!BCRYPT_SUCCESS(BCryptHashData(_state->hash, bytes, piece, 0))) {
            throw std::runtime_error("SHA-256 failed");
        }
        data += piece;
        size -= piece;
    }
}

QByteArray Sha256::finish() {
    QByteArray digest(32, '\0');
    if (!BCRYPT_SUCCESS(BCryptFinishHash(_state->hash, reinterpret_cast<PUCHAR>(digest.data()),
                                         static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace quorvane::core::detail
