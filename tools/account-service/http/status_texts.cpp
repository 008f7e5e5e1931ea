/*
 * Looks up fixed texts for HTTP status codes, a Chinese message for the answer body and an English
 * reason phrase for the status line. Both functions return string literals, so callers must not
 * free them and may keep the pointers.
 */
#include "http/status_texts.h"

namespace quorvane::account_service::http {

const char* defaultMessage(int status) {
    switch (status) {
        case 400:
            return "请求格式错误。";
        case 401:
            return "需要登录。";
        case 403:
            return "没有权限执行此操作。";
        case 404:
            return "请求的接口不存在。";
        case 405:
            return "不支持该请求方法。";
        case 408:
            return "请求发送超时。";
        case 413:
            return "请求体过大。";
        case 414:
            return "请求地址过长。";
        case 416:
            return "请求的范围无效。";
        case 431:
            return "请求头过多或过大。";
        default:
            // Unlisted codes split at 500: 503 gets the server error text, 409 the general one.
            return status >= 500 ? "服务器内部错误，请稍后重试。" : "请求失败。";
    }
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        // Codes without a case here, 404 among them, read "Error".
        default:
            return "Error";
    }
}

}  // namespace quorvane::account_service::http
