#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Checks on text that comes from outside.
namespace quorvane::account_service {

// Counts code points of valid UTF-8 text.
std::size_t codePointCount(std::string_view text);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
bool hasControlCharacters(std::string_view text);
std::string trimmed(std::string_view text);

}  // namespace quorvane::account_service
