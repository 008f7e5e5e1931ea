#pragma once

// The account service client's user-facing texts and the small helpers its exchange and its
// announcement stream share.

#include <QString>
#include <QUrl>

namespace quorvane::core::texts {

inline const QString kTimedOut = QStringLiteral("请求超时，请检查网络后重试。");
inline const QString kConnectionFailed = QStringLiteral("网络连接失败，请检查网络后重试。");
inline const QString kFormatFailure = QStringLiteral("服务器返回格式异常");
inline const QString kStreamTimedOut = QStringLiteral("公告推送连接超时。");
inline const QString kStreamConnectionFailed = QStringLiteral("公告推送网络连接失败。");

inline QString requestFailed(int status) {
    return QStringLiteral("请求失败（%1）").arg(status);
}

inline QString streamRefused(int status) {
    return QStringLiteral("公告推送连接失败（%1）").arg(status);
}

}  // namespace quorvane::core::texts

namespace quorvane::core::detail {

// The base URL and the path joined as text, then parsed. The result is invalid unless it is a
// well-formed http or https URL with a host.
QUrl serviceUrl(const QString& baseUrl, const QString& path);

// Header values go on the wire as they are; a line break or other control character would let
// a stored token or fingerprint smuggle in headers of its own.
bool isSafeHeaderValue(const QByteArray& value);

}  // namespace quorvane::core::detail
