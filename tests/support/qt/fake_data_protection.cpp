/*
 * Turns bytes into prefixed base64 text and back without a key, so results are repeatable. Both
 * directions log the call before they can fail, and protect() shares seal() with tests that
 * prepare stored values.
 */
#include "support/qt/fake_data_protection.h"

#include <cstring>

namespace quorvane::testing {

namespace {

// XOR with a constant undoes itself, so one function serves both directions: 0x41 becomes 0x1b,
// and 0x1b becomes 0x41 again.
QByteArray scramble(QByteArray bytes) {
    for (char& byte : bytes) {
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0x5a);
    }
    return bytes;
}

}  // namespace

QString FakeDataProtection::seal(const QByteArray& plain) {
    return QLatin1String(kPrefix) + QString::fromLatin1(scramble(plain).toBase64());
}

QCoro::Task<QString> FakeDataProtection::protect(QByteArray plain) {
    log.append(QStringLiteral("protect"));
    if (failProtect) {
        throw platform::DataProtectionError("protect failed");
    }
    co_return seal(plain);
}

QCoro::Task<QByteArray> FakeDataProtection::unprotect(QString text) {
    log.append(QStringLiteral("unprotect"));
    if (failUnprotect || !text.startsWith(QLatin1String(kPrefix))) {
        throw platform::DataProtectionError("unprotect failed");
    }
    // The strict option reports malformed base64 as an error instead of skipping the bad
    // characters.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.mid(qsizetype(std::strlen(kPrefix))).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw platform::DataProtectionError("unprotect failed");
    }
    co_return scramble(decoded.decoded);
}

}  // namespace quorvane::testing
