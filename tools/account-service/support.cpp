/*
 * Supplies the service with time, random values, hashes and text checks, using libsodium for the
 * cryptographic part. Each public function that needs libsodium initialises it first, directly or
 * through the function it calls, so callers have no start-up order to follow. Raw bytes leave as
 * lower-case hex through toHex, except in randomToken, which uses base64. Failures to initialise,
 * hash a password or read a file are thrown as std::runtime_error.
 */
#include "support.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace quorvane::account_service {

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a closing NUL, so the buffer has one extra character that
    // pop_back removes: 8 bytes need 17 characters and give 16 digits.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

unsigned long long opsLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                             : crypto_pwhash_OPSLIMIT_MIN;
}

std::size_t memLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                             : crypto_pwhash_MEMLIMIT_MIN;
}

}  // namespace

void initCrypto() {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

Millis systemNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(Millis at) {
    // Rounds down for times before 1970 too, which keeps the millisecond part between 0 and 999.
    // For -1 this gives second -1 and 999 ms, printed as 1969-12-31T23:59:59.999Z; plain division
    // would give second 0 and -1 ms.
    const std::time_t seconds = static_cast<std::time_t>(at >= 0 ? at / 1000 : (at - 999) / 1000);
    const int millis = static_cast<int>(at - static_cast<Millis>(seconds) * 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millis);
    return text;
}

std::optional<std::string> isoTime(std::optional<Millis> at) {
    if (!at) {
        return std::nullopt;
    }
    return isoTime(*at);
}

// Each call draws a new salt, so hashing one password twice gives different texts. Compare with
// verifyPassword, not with ==.
std::string hashPassword(std::string_view password, PasswordCost cost) {
    initCrypto();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), opsLimit(cost),
                          memLimit(cost)) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return std::string(out.data());
}

// Takes no cost, because the hash text carries its own salt and limits. Hashes made at either cost
// can therefore be checked.
bool verifyPassword(const std::string& hash, std::string_view password) {
    initCrypto();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Pass the cost used for the stored hashes; with another one the time spent no longer matches a
// real check.
void burnPasswordCheck(std::string_view password, PasswordCost cost) {
    (void)hashPassword(password, cost);
}

std::string randomToken(std::size_t bytes) {
    initCrypto();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_ENCODED_LEN(bytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), variant);
    // The encoded length counts the closing NUL, which is cut off here: 32 bytes need 44
    // characters and leave a 43-character token.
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
    // Sets the version and variant bits a version 4 UUID requires and keeps the rest random: a
    // byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
    const std::string hex = toHex(raw.data(), raw.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::uint32_t randomBelow(std::uint32_t bound) {
    initCrypto();
    // Avoids the bias a plain remainder would have. A bound of 0 or 1 gives 0.
    return randombytes_uniform(bound);
}

// Uses no key or salt, so the same token always gives the same digest and a row can be found by
// comparing digests in SQL.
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
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last, short read puts the stream in a failed state but still delivers bytes, so the
        // count decides, not the stream state. A 70,000-byte file arrives as 65,536 and then 4,464
        // bytes.
        const auto got = in.gcount();
        if (got > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(got));
            result.size += static_cast<std::uint64_t>(got);
        }
    }
    // The loop ends at the end of the file and on a read error alike; bad() singles out the error,
    // so a partly read file yields no digest.
    if (in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    result.sha256 = toHex(digest.data(), digest.size());
    return result;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts
        // once, at its first byte: the two bytes C3 A9 count as 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

bool hasControlCharacters(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and line breaks count as control characters. Bytes of multi-byte UTF-8 characters
        // are 0x80 or above, so they are not flagged.
        if (byte < 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string trimmed(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // For text that is all blanks, begin has already reached end, so this loop does not run and
    // the result is empty.
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace quorvane::account_service
