#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::account_service {

// A refusal that the client shows: the HTTP status and the `message` of the JSON error answer.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message)
        : std::runtime_error(std::move(message)), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

// Kept in English on purpose: clients recognise a deleted account by this exact text.
inline constexpr const char* kUserNotFound = "User not found";

}  // namespace quorvane::account_service
