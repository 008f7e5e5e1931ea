#include <openssl/evp.h>

#include <stdexcept>

#include "core/release_downloader/sha256.h"

namespace quorvane::core::detail {

// OpenSSL rather than QCryptographicHash: Qt's portable SHA-256 runs at half the speed of
// coreutils' sha256sum, while OpenSSL uses the processor's SHA instructions, and hashing a large
// installer is time the user spends waiting.
struct Sha256::State {
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : _state(std::make_unique<State>()) {
    if (!_state->context ||
        EVP_DigestInit_ex(_state->context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t size) {
    if (EVP_DigestUpdate(_state->context.get(), data, size) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

QByteArray Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_state->context.get(), digest, &length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

}  // namespace quorvane::core::detail
