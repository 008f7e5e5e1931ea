#include "support/passwords.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "support/random.h"

namespace quorvane::account_service {

namespace {

unsigned long long opsLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                             : crypto_pwhash_OPSLIMIT_MIN;
}

std::size_t memLimit(PasswordCost cost) {
    return cost == PasswordCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                             : crypto_pwhash_MEMLIMIT_MIN;
}

}  // namespace

std::string hashPassword(std::string_view password, PasswordCost cost) {
    initCrypto();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), opsLimit(cost),
                          memLimit(cost)) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return std::string(out.data());
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    initCrypto();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void burnPasswordCheck(std::string_view password, PasswordCost cost) {
    (void)hashPassword(password, cost);
}

}  // namespace quorvane::account_service
