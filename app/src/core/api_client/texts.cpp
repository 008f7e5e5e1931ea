#include "core/api_client/texts.h"

namespace quorvane::core::detail {

QUrl serviceUrl(const QString& baseUrl, const QString& path) {
    QUrl url(baseUrl + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return {};
    }
    return url;
}

bool isSafeHeaderValue(const QByteArray& value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::core::detail
