#pragma once

// A streaming SHA-256 digest through the system's own accelerated implementation: OpenSSL on
// Linux, Windows' CNG on Windows (one backend file per system, chosen by the build). Private to
// the release downloader's file check.

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace quorvane::core::detail {

class Sha256 {
public:
    // Throws std::runtime_error when the system offers no SHA-256.
    Sha256();
    ~Sha256();

    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, std::size_t size);
    // The 32 bytes of the digest; the object is spent afterwards.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace quorvane::core::detail
