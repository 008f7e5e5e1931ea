/*
 * Draws random bytes from libsodium and shapes them into tokens, prefixed ids, UUIDs and bounded
 * numbers. Each generator initialises the library itself, so callers need no set-up step.
 */
#include "support/random.h"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "support/digests.h"

namespace quorvane::account_service {

void initCrypto() {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string randomToken(std::size_t bytes) {
    initCrypto();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes a NUL that the resize below removes: 32 bytes need a buffer of
    // 44 and give 43 characters.
    std::string text(sodium_base64_ENCODED_LEN(bytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), variant);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

std::string randomId(std::string_view prefix) {
    initCrypto();
    std::array<unsigned char, 8> raw{};
    randombytes_buf(raw.data(), raw.size());
    return std::string(prefix) + toHex(raw.data(), raw.size());
}

std::string randomUuid() {
    initCrypto();
    std::array<unsigned char, 16> raw{};
    randombytes_buf(raw.data(), raw.size());
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
    // variant, 10.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
    const std::string hex = toHex(raw.data(), raw.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::uint32_t randomBelow(std::uint32_t bound) {
    initCrypto();
    return randombytes_uniform(bound);
}

}  // namespace quorvane::account_service
