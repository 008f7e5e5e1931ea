#pragma once

#include <string>
#include <string_view>

// Salted password hashes.
namespace quorvane::account_service {

// Cost of the salted password hash. Interactive is what a real service uses; minimum exists so
// tests that create many accounts stay fast.
enum class PasswordCost { Interactive, Minimum };

std::string hashPassword(std::string_view password, PasswordCost cost);
bool verifyPassword(const std::string& hash, std::string_view password);
// Spends the same effort as a real verification, so a missing account takes as long to refuse as
// a wrong password.
void burnPasswordCheck(std::string_view password, PasswordCost cost);

}  // namespace quorvane::account_service
