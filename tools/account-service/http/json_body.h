#pragma once

#include <cstddef>
#include <string_view>

#include "http/json_views.h"

// Request bodies as JSON objects. Every refusal is an ApiError 400.
namespace quorvane::account_service::input {

// No request of this API needs more; deeper bodies are refused unparsed.
inline constexpr std::size_t kMaxNesting = 64;

// How deeply arrays and objects nest in JSON text (strings are skipped); also for text that is
// not valid JSON.
std::size_t nestingDepth(std::string_view text);

// JSON text as a JSON object.
Json parseObject(std::string_view text);

}  // namespace quorvane::account_service::input
