/*
 * Reads single values out of a request's JSON body and headers, and refuses those that break a
 * rule. Text fields pass from requiredText through optionalText to checkText, and email adds
 * normalizedEmail on top. A refusal is thrown as an ApiError, so a returned value has passed its
 * checks; normalizedEmail and isIdentifier report failure through their result instead.
 */
#include "http/request_input.h"

#include <httplib.h>

#include <algorithm>

#include "support/api_error.h"
#include "support/text.h"

namespace quorvane::account_service::input {

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw ApiError(400, message);
}

std::string field(const char* key) {
    return std::string("字段 ") + key;
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string checkText(std::string text, const char* key, const TextRule& rule) {
    if (rule.trim) {
        // Trimming comes first, so text of blanks alone counts as empty and the length limit
        // applies to what is kept.
        text = trimmed(text);
    }
    if (!rule.allowEmpty && text.empty()) {
        refuse(field(key) + " 不能为空。");
    }
    if (codePointCount(text) > rule.maxLength) {
        refuse(field(key) + " 不能超过 " + std::to_string(rule.maxLength) + " 个字符。");
    }
    if (!rule.allowControl && hasControlCharacters(text)) {
        refuse(field(key) + " 含有无效字符。");
    }
    return text;
}

}  // namespace

Json objectBody(const httplib::Request& request) {
    return parseObject(request.body);
}

std::optional<std::string> optionalText(const Json& body, const char* key, TextRule rule) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        refuse(field(key) + " 必须是文本。");
    }
    return checkText(it->get<std::string>(), key, rule);
}

std::string requiredText(const Json& body, const char* key, TextRule rule) {
    auto text = optionalText(body, key, rule);
    if (!text) {
        refuse("缺少" + field(key) + "。");
    }
    return *text;
}

std::optional<bool> optionalFlag(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_boolean()) {
        refuse(field(key) + " 必须是 true 或 false。");
    }
    return it->get<bool>();
}

std::optional<std::string> normalizedEmail(std::string_view raw) {
    std::string text = trimmed(raw);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const auto at = text.find('@');
    const bool shaped = !text.empty() && text.size() <= 254 && !hasControlCharacters(text) &&
                        at != std::string::npos && at > 0 &&
                        text.find('@', at + 1) == std::string::npos &&
                        text.find('.', at + 2) != std::string::npos && text.back() != '.' &&
                        text.find_first_of(" \t") == std::string::npos;
    if (!shaped) {
        return std::nullopt;
    }
    return text;
}

std::string email(const Json& body, const char* key) {
    // The limit here counts characters, while normalizedEmail counts bytes, so a non-ASCII address
    // can pass the first and fail the second.
    auto text = normalizedEmail(requiredText(body, key, {.maxLength = 254}));
    if (!text) {
        refuse("邮箱格式不正确。");
    }
    return *text;
}

// Takes the text as it is: surrounding spaces are not trimmed and make it fail.
bool isIdentifier(std::string_view text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) {
        return false;
    }
    for (const char c : text) {
        if (!isAsciiAlnum(c) && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string fingerprint(std::string_view text, const char* key) {
    const std::string value = trimmed(text);
    // Counted in bytes, which equals characters for the ASCII that the loop below lets through.
    if (value.size() < 8 || value.size() > 128) {
        refuse(field(key) + " 长度须在 8 到 128 个字符之间。");
    }
    for (const char c : value) {
        if (!isAsciiAlnum(c) && c != '-' && c != '_' && c != '.' && c != ':') {
            refuse(field(key) + " 只能包含字母、数字和 . _ : -");
        }
    }
    return value;
}

// Only a missing header gives none; one that is present but malformed is a 401 here too, so a
// broken credential is not mistaken for no credential.
std::optional<std::string> optionalBearerToken(const httplib::Request& request) {
    if (!request.has_header("Authorization")) {
        return std::nullopt;
    }
    const std::string header = trimmed(request.get_header_value("Authorization"));
    constexpr std::string_view scheme = "bearer ";
    // The header was trimmed, so a bare scheme has lost its trailing space: 6 characters against
    // the 7 of `scheme`. This also keeps the index below within the header.
    if (header.size() <= scheme.size()) {
        throw ApiError(401, "登录凭证格式无效，请重新登录。");
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = header[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) {
            throw ApiError(401, "登录凭证格式无效，请重新登录。");
        }
    }
    const std::string token = trimmed(std::string_view(header).substr(scheme.size()));
    if (token.empty() || token.size() > 512) {
        throw ApiError(401, "登录凭证格式无效，请重新登录。");
    }
    return token;
}

std::string bearerToken(const httplib::Request& request) {
    auto token = optionalBearerToken(request);
    if (!token) {
        throw ApiError(401, "缺少登录凭证，请先登录。");
    }
    return *token;
}

}  // namespace quorvane::account_service::input
