#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Secure random values for identifiers, tokens and made-up passwords.
namespace quorvane::account_service {

// Calls sodium_init once; safe from any thread.
void initCrypto();

// URL-safe random text carrying `bytes` random bytes; used for tokens and passwords.
std::string randomToken(std::size_t bytes = 32);
// prefix + 16 lower-case hex digits.
std::string randomId(std::string_view prefix);
// A version 4 UUID in its usual text form.
std::string randomUuid();
// Uniform in [0, bound).
std::uint32_t randomBelow(std::uint32_t bound);

}  // namespace quorvane::account_service
