#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/json_body.h"
#include "http/json_views.h"

namespace httplib {
struct Request;
}

// Reading and checking what a client sends. Every refusal is an ApiError 400 (401 for
// credentials) whose message names the offending field.
namespace quorvane::account_service::input {

// The body as a JSON object.
Json objectBody(const httplib::Request& request);

struct TextRule {
    std::size_t maxLength = 256;  // in characters
    bool trim = true;
    bool allowEmpty = false;
    bool allowControl = false;
};

std::string requiredText(const Json& body, const char* key, TextRule rule = {});
// Missing or null gives none.
std::optional<std::string> optionalText(const Json& body, const char* key, TextRule rule = {});
std::optional<bool> optionalFlag(const Json& body, const char* key);

// Trimmed and lower-cased; refuses what cannot be an address.
std::string email(const Json& body, const char* key);
// The same check on plain text; none when it cannot be an address.
std::optional<std::string> normalizedEmail(std::string_view text);
// An installation fingerprint: 8 to 128 characters of letters, digits and . _ : -
std::string fingerprint(std::string_view text, const char* field);
bool isIdentifier(std::string_view text, std::size_t maxLength);

// The token of an "Authorization: Bearer ..." header.
std::string bearerToken(const httplib::Request& request);
// The same, or none when the request carries no authorization at all.
std::optional<std::string> optionalBearerToken(const httplib::Request& request);

}  // namespace quorvane::account_service::input
