#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/platform/data_protection.h"

namespace quorvane::testing {

// A DataProtection without a key store. Protected texts are "fake1:" followed by the base64 of
// the value with every byte changed, so no stored value shows its content in the clear, and a
// text it did not make fails to unprotect. It can be told to fail either direction and logs
// every call.
class FakeDataProtection : public platform::DataProtection {
public:
    static constexpr const char* kPrefix = "fake1:";

    QCoro::Task<QString> protect(QByteArray plain) override;
    QCoro::Task<QByteArray> unprotect(QString text) override;

    // What protect() makes of a value, without a call.
    static QString seal(const QByteArray& plain);

    QStringList log;
    bool failProtect = false;
    bool failUnprotect = false;
};

}  // namespace quorvane::testing
