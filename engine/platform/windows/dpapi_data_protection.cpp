// The user-scoped Windows data protection API: values sealed here open only for the same
// Windows user (on this computer, or on another one with the user's roaming profile).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: dpapi.h depends on its types.
#include <dpapi.h>

#include <QByteArray>
#include <QString>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/platform/data_protection.h"

namespace quorvane::platform {

namespace {

constexpr char kPrefix[] = "dp1:";

struct LocalFreeDeleter {
    void operator()(BYTE* data) const {
        if (data != nullptr) {
            LocalFree(data);
        }
    }
};

std::string lastErrorText(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

DATA_BLOB blobOf(QByteArray& bytes) {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(bytes.data());
    return blob;
}

void requireDwordSize(const QByteArray& bytes) {
    if (static_cast<unsigned long long>(bytes.size()) > std::numeric_limits<DWORD>::max()) {
        throw DataProtectionError("the value is too large to protect");
    }
}

class DpapiDataProtection : public DataProtection {
public:
    QCoro::Task<QString> protect(QByteArray plain) override {
        requireDwordSize(plain);
        DATA_BLOB input = blobOf(plain);
        DATA_BLOB output{};
        // UI_FORBIDDEN: never show a prompt from inside the application's event thread.
        if (!CryptProtectData(&input, L"quorvane", nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &output)) {
            throw DataProtectionError(lastErrorText("cannot protect the value"));
        }
        std::unique_ptr<BYTE, LocalFreeDeleter> owned(output.pbData);
        const QByteArray sealed(reinterpret_cast<const char*>(output.pbData),
                                static_cast<qsizetype>(output.cbData));
        co_return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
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
        requireDwordSize(decoded.decoded);
        DATA_BLOB input = blobOf(decoded.decoded);
        DATA_BLOB output{};
        if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &output)) {
            throw DataProtectionError(
                lastErrorText("the protected value was changed or was sealed for another user"));
        }
        std::unique_ptr<BYTE, LocalFreeDeleter> owned(output.pbData);
        QByteArray plain(reinterpret_cast<const char*>(output.pbData),
                         static_cast<qsizetype>(output.cbData));
        SecureZeroMemory(output.pbData, output.cbData);
        co_return plain;
    }
};

}  // namespace

std::shared_ptr<DataProtection> createPlatformDataProtection(const QString& /*dataFolder*/) {
    return std::make_shared<DpapiDataProtection>();
}

}  // namespace quorvane::platform
