#include "engine/platform/linux/keychain_key_source.h"

#include <memory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <sodium.h>

#include "engine/platform/data_protection.h"
#include "engine/platform/linux/key_file_key_source.h"

namespace quorvane::platform {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

// Runs a job to its end without blocking; the job object is owned here, not by QtKeychain.
template <typename J>
QCoro::Task<void> run(J* job) {
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job& job, const char* what) {
    const std::string detail = what + std::string(": ") + job.errorString().toStdString();
    switch (job.error()) {
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError:
            // QtKeychain reports an absent or unreachable Secret Service as one of these.
            throw KeySourceUnavailable(detail);
        default:
            throw DataProtectionError(detail);
    }
}

}  // namespace

KeychainKeySource::KeychainKeySource(QString service, QString account,
                                     std::shared_ptr<KeyFileKeySource> earlierKeyFile)
    : _service(std::move(service)),
      _account(std::move(account)),
      _earlierKeyFile(std::move(earlierKeyFile)) {}

QString KeychainKeySource::describe() const {
    return QStringLiteral("the Secret Service (%1/%2)").arg(_service, _account);
}

QCoro::Task<QByteArray> KeychainKeySource::loadOrCreateKey() {
    // Copies: the source may be gone by the time a job answers.
    const QString service = _service;
    const QString account = _account;
    const std::shared_ptr<KeyFileKeySource> earlierKeyFile = _earlierKeyFile;

    JobPtr<QKeychain::ReadPasswordJob> read(new QKeychain::ReadPasswordJob(service));
    read->setKey(account);
    co_await run(read.get());
    if (read->error() == QKeychain::NoError && read->binaryData().size() == kKeySize) {
        co_return read->binaryData();
    }
    // Anything but a missing or unusable entry means the store cannot be used now; making a
    // new key then would orphan every value sealed with the old one.
    if (read->error() != QKeychain::NoError && read->error() != QKeychain::EntryNotFound) {
        fail(*read, "cannot read the data protection key");
    }

    // The key file of the sessions without a Secret Service stays in place: a later session
    // without one still needs it.
    QByteArray key = earlierKeyFile ? earlierKeyFile->existingKey() : QByteArray();
    if (key.isEmpty()) {
        key = QByteArray(kKeySize, '\0');
        randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    }
    JobPtr<QKeychain::WritePasswordJob> write(new QKeychain::WritePasswordJob(service));
    write->setKey(account);
    write->setBinaryData(key);
    co_await run(write.get());
    if (write->error() != QKeychain::NoError) {
        fail(*write, "cannot store the data protection key");
    }
    co_return key;
}

QCoro::Task<void> KeychainKeySource::forgetKey() {
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(_service));
    job->setKey(_account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail(*job, "cannot remove the data protection key");
    }
}

}  // namespace quorvane::platform
