/*
 * Turns bytes into hex text and computes two kinds of digest with libsodium: an unkeyed generic
 * hash for tokens in memory and a streamed SHA-256 for files. Both initialise the library first
 * and end in the shared hex helper.
 */
#include "support/digests.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/random.h"

namespace quorvane::account_service {

std::string toHex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL, so the buffer has one extra character that is
    // dropped afterwards.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

std::string tokenDigest(std::string_view token) {
    initCrypto();
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return toHex(digest.data(), digest.size());
}

FileDigest digestFile(const std::filesystem::path& file) {
    initCrypto();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 16);
    FileDigest result;
    // The last short read fails the stream yet still delivers bytes, so gcount decides what is
    // hashed.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(got));
            result.size += static_cast<std::uint64_t>(got);
        }
    }
    // Reaching the end also sets failbit, so only bad() tells a real read error apart.
    if (in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    result.sha256 = toHex(digest.data(), digest.size());
    return result;
}

}  // namespace quorvane::account_service
