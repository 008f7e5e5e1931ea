/*
 * Turns raw request text into a JSON object or refuses it with a message saying which check
 * failed. The checks run in a fixed order: emptiness, nesting depth by a plain scan, syntax, then
 * the type of the outermost value.
 */
#include "http/json_body.h"

#include <algorithm>

#include "support/api_error.h"

namespace quorvane::account_service::input {

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw ApiError(400, message);
}

}  // namespace

std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only above zero, so a stray closer cannot wrap the unsigned depth to a huge
            // value.
            --depth;
        }
    }
    return deepest;
}

Json parseObject(std::string_view text) {
    if (text.empty()) {
        refuse("请求体不能为空，需要一个 JSON 对象。");
    }
    // Deep values are copied and freed recursively; refuse them before they are built.
    if (nestingDepth(text) > kMaxNesting) {
        refuse("请求体嵌套层级过深。");
    }
    // With exceptions off, bad syntax comes back as a discarded value; testing that first gives it
    // its own message.
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) {
        refuse("请求体不是有效的 JSON（须为 UTF-8 编码）。");
    }
    if (!body.is_object()) {
        refuse("请求体必须是 JSON 对象。");
    }
    return body;
}

}  // namespace quorvane::account_service::input
