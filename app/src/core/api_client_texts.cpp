#include "core/api_client_texts.h"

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

}  // namespace quorvane::core::detail
