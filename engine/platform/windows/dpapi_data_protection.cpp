// The user-scoped Windows data protection API: values sealed here open only for the same
// Windows user (on this computer, or on another one with the user's roaming profile). The
// sealing itself is the Qt-free one in dpapi.cpp; this adds the text form the preferences hold.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "engine/platform/data_protection.h"
#include "engine/platform/windows/dpapi.h"

namespace quorvane::platform {

namespace {

constexpr char kPrefix[] = "dp1:";

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

class DpapiDataProtection : public DataProtection {
public:
    QCoro::Task<QString> protect(QByteArray plain) override {
        const auto sealed = windows::ProtectForCurrentUser(bytesOf(plain));
        if (!sealed) {
            throw DataProtectionError("cannot protect the value");
        }
        const QByteArray bytes(reinterpret_cast<const char*>(sealed->data()),
                               static_cast<qsizetype>(sealed->size()));
        co_return QLatin1String(kPrefix) + QString::fromLatin1(bytes.toBase64());
    }

    QCoro::Task<QByteArray> unprotect(QString text) override {
        if (!text.startsWith(QLatin1String(kPrefix))) {
            throw DataProtectionError("the value is not in a known protected form");
        }
        auto decoded = QByteArray::fromBase64Encoding(
            text.mid(static_cast<qsizetype>(std::strlen(kPrefix))).toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) {
            throw DataProtectionError("the protected value is damaged");
        }
        auto plain = windows::UnprotectForCurrentUser(bytesOf(decoded.decoded));
        if (!plain) {
            throw DataProtectionError(
                "the protected value was changed or was sealed for another user");
        }
        QByteArray result(reinterpret_cast<const char*>(plain->data()),
                          static_cast<qsizetype>(plain->size()));
        std::fill(plain->begin(), plain->end(), std::uint8_t{0});
        co_return result;
    }
};

}  // namespace

std::shared_ptr<DataProtection> createPlatformDataProtection(const QString& /*dataFolder*/) {
    return std::make_shared<DpapiDataProtection>();
}

}  // namespace quorvane::platform
