/*
 * Keeps the sign-in between runs as one protected text under a single preferences key. Saving
 * turns the session into compact JSON, seals it and hands the result to the backend; restoring
 * goes the other way and also accepts plain JSON. A stored value that cannot be turned back into a
 * session is removed and reported as no sign-in. The preferences store and the data protection are
 * either given at construction or looked up from the platform.
 */
#include "core/session_storage.h"

#include "engine/platform/data_protection.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {

namespace {

QString compactJson(const Json& json) {
    return QString::fromStdString(json.dump());
}

}  // namespace

PreferencesSessionStorageBackend::PreferencesSessionStorageBackend(
    std::shared_ptr<platform::PreferencesStore> store)
    : _store(std::move(store)) {}

std::shared_ptr<PreferencesSessionStorageBackend> PreferencesSessionStorageBackend::shared() {
    static const auto instance = std::make_shared<PreferencesSessionStorageBackend>();
    return instance;
}

// Looked up on every call, so a platform store registered after this object was built is still
// found.
std::shared_ptr<platform::PreferencesStore> PreferencesSessionStorageBackend::store() const {
    return _store ? _store : platform::PlatformServices::preferencesStore();
}

QCoro::Task<std::optional<QString>> PreferencesSessionStorageBackend::read() {
    // The local pointer keeps the store alive until the read has finished.
    auto preferences = store();
    auto pending = preferences->read(QString::fromLatin1(kKey));
    co_return co_await std::move(pending);
}

QCoro::Task<void> PreferencesSessionStorageBackend::write(QString text) {
    auto preferences = store();
    {
        auto pending = preferences->write(QString::fromLatin1(kKey), std::move(text));
        co_await std::move(pending);
    }
}

QCoro::Task<void> PreferencesSessionStorageBackend::remove() {
    auto preferences = store();
    {
        auto pending = preferences->remove(QString::fromLatin1(kKey));
        co_await std::move(pending);
    }
}

SessionStorage::SessionStorage(std::shared_ptr<SessionStorageBackend> backend,
                               std::shared_ptr<platform::DataProtection> protection)
    : _backend(backend ? std::move(backend) : PreferencesSessionStorageBackend::shared()),
      _protection(std::move(protection)) {}

std::shared_ptr<platform::DataProtection> SessionStorage::protection() const {
    return _protection ? _protection : platform::PlatformServices::dataProtection();
}

// Gives nothing for a missing or empty value. A failure of the read itself lies outside the try
// block, so it reaches the caller and the stored value is left alone.
QCoro::Task<std::optional<AuthSession>> SessionStorage::restore() {
    auto backend = _backend;
    const std::optional<QString> stored = co_await backend->read();
    if (!stored || stored->isEmpty()) {
        co_return std::nullopt;
    }
    std::optional<AuthSession> session;
    try {
        QByteArray text = stored->toUtf8();
        // Sealed forms never parse as JSON, so plain JSON is told apart without guessing.
        if (!Json::accept(text.constData(), text.constData() + text.size())) {
            auto unsealer = protection();
            {
                auto pending = unsealer->unprotect(*stored);
                text = co_await std::move(pending);
            }
        }
        const Json json = Json::parse(text.constData(), text.constData() + text.size());
        // Valid JSON is not enough: a stored [1,2] parses but cannot be a sign-in.
        if (!json.is_object()) {
            throw DecodingError(QStringLiteral("the stored sign-in is not a JSON object"));
        }
        session = AuthSession::fromJson(json);
    } catch (const platform::PlatformServiceMissing&) {
        // Not a property of the stored value: keep it for a run that is set up properly.
        throw;
    } catch (const std::exception&) {
        session.reset();
    }
    // Done after the try block because co_await is not allowed in a catch block.
    if (!session) {
        co_await backend->remove();
    }
    co_return session;
}

// Sealing finishes before the backend is touched, so when it fails the previously stored sign-in
// remains.
QCoro::Task<void> SessionStorage::save(AuthSession session) {
    auto backend = _backend;
    auto sealer = protection();
    auto sealedPending = sealer->protect(compactJson(session.toJson()).toUtf8());
    const QString sealed = co_await std::move(sealedPending);
    {
        auto pending = backend->write(sealed);
        co_await std::move(pending);
    }
}

// A failed removal reaches the caller, which a sign-out needs in order to keep the user signed in.
QCoro::Task<void> SessionStorage::clear() {
    auto backend = _backend;
    co_await backend->remove();
}

}  // namespace quorvane::core
