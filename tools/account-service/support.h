#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Small helpers shared by the whole service: time, random values, hashing, text checks.
namespace quorvane::account_service {

// Milliseconds since the Unix epoch, UTC. Every stored time uses it.
using Millis = std::int64_t;
using Clock = std::function<Millis()>;

Millis systemNow();

// 2025-01-31T23:59:59.000Z
std::string isoTime(Millis at);
std::optional<std::string> isoTime(std::optional<Millis> at);

// Cost of the salted password hash. Interactive is what a real service uses; minimum exists so
// tests that create many accounts stay fast.
enum class PasswordCost { Interactive, Minimum };

std::string hashPassword(std::string_view password, PasswordCost cost);
bool verifyPassword(const std::string& hash, std::string_view password);
// Spends the same effort as a real verification, so a missing account takes as long to refuse as
// a wrong password.
void burnPasswordCheck(std::string_view password, PasswordCost cost);

// URL-safe random text carrying `bytes` random bytes; used for tokens and passwords.
std::string randomToken(std::size_t bytes = 32);
// prefix + 16 lower-case hex digits.
std::string randomId(std::string_view prefix);
// A version 4 UUID in its usual text form.
std::string randomUuid();
// Uniform in [0, bound).
std::uint32_t randomBelow(std::uint32_t bound);

// Tokens are stored only as this digest, so a copy of the database cannot sign anyone in.
std::string tokenDigest(std::string_view token);

struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};
// Streams the file; throws std::runtime_error when it cannot be read.
FileDigest digestFile(const std::filesystem::path& file);

// Counts code points of valid UTF-8 text.
std::size_t codePointCount(std::string_view text);
bool hasControlCharacters(std::string_view text);
std::string trimmed(std::string_view text);

// Calls sodium_init once; safe from any thread.
void initCrypto();

}  // namespace quorvane::account_service
