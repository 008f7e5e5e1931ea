/*
 * Turns plain bytes into prefixed base64 text and back with a key that is loaded on first use.
 * protect() and unprotect() both await sharedKey(), which starts loadKey() when there is no load
 * yet and otherwise joins the one in Shared. loadKey() asks the sources in turn and leaves either
 * a key or an error in the KeyLoad, then resumes the waiting coroutines. A failed load is dropped
 * so that a later call starts a new one, while a good one stays for the life of Shared.
 */
#include "engine/platform/linux/secret_box_data_protection.h"

#include <sodium.h>

#include <coroutine>
#include <cstring>
#include <exception>

namespace quorvane::platform {

// One load of the key, awaited by every caller that arrives while it runs.
struct SecretBoxDataProtection::KeyLoad {
    bool finished = false;
    QByteArray key;
    QString source;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    ~KeyLoad() {
        if (!key.isEmpty()) {
            sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        }
    }

    // Resumes the waiters inside this call, one after the other. finished is set first so that a
    // coroutine that awaits again goes straight on, and the list is moved out so that the loop
    // does not walk a vector that could change under it.
    void finish() {
        finished = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto waiter : pending) {
            waiter.resume();
        }
    }

    struct Awaiter {
        KeyLoad* load;
        bool await_ready() const noexcept { return load->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { load->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
};

struct SecretBoxDataProtection::Shared {
    std::vector<std::shared_ptr<KeySource>> sources;
    std::shared_ptr<KeyLoad> load;
};

SecretBoxDataProtection::SecretBoxDataProtection(std::vector<std::shared_ptr<KeySource>> sources)
    : _shared(std::make_shared<Shared>()) {
    if (sodium_init() < 0) {
        throw DataProtectionError("the cryptography library cannot start");
    }
    _shared->sources = std::move(sources);
}

SecretBoxDataProtection::~SecretBoxDataProtection() = default;

// Empty before the first load, while one runs and after one failed.
QString SecretBoxDataProtection::keySourceDescription() const {
    const auto& load = _shared->load;
    return load && load->finished && !load->error ? load->source : QString();
}

namespace {

// Runs the sources in order.

QCoro::Task<void> loadKey(std::vector<std::shared_ptr<KeySource>> sources,
                          std::shared_ptr<SecretBoxDataProtection::KeyLoad> load) {
    std::string reasons;
    // Only KeySourceUnavailable moves on to the next source. Any other error ends the search,
    // because a store that refuses may still hold the key, and the next source could make a second
    // one that does not open the values sealed earlier.
    for (const auto& source : sources) {
        try {
            QByteArray key = co_await source->loadOrCreateKey();
            if (key.size() != KeySource::kKeySize) {
                throw DataProtectionError("the data protection key has the wrong size");
            }
            load->key = std::move(key);
            load->source = source->describe();
            load->finish();
            co_return;
        } catch (const KeySourceUnavailable& unavailable) {
            reasons += (reasons.empty() ? "" : "; ") + std::string(unavailable.what());
        } catch (...) {
            // The task of this coroutine is not awaited, so a source's error reaches the callers
            // through the KeyLoad.
            load->error = std::current_exception();
            load->finish();
            co_return;
        }
    }
    load->error = std::make_exception_ptr(
        DataProtectionError("no data protection key is available: " + reasons));
    load->finish();
}

QCoro::Task<QByteArray> sharedKey(std::shared_ptr<SecretBoxDataProtection::Shared> shared) {
    if (!shared->load) {
        shared->load = std::make_shared<SecretBoxDataProtection::KeyLoad>();
        // The coroutine runs on after its task is dropped and holds its own references. If the
        // sources answer at once, the load is already finished here and the wait below does not
        // suspend.
        loadKey(shared->sources, shared->load);
    }
    // Keeps the load alive for this caller even when another waiter resets the shared pointer.
    std::shared_ptr<SecretBoxDataProtection::KeyLoad> load = shared->load;
    co_await load->wait();
    if (load->error) {
        // Let a later call try again (the keyring may be unlocked by then).
        if (shared->load == load) {
            // Several callers can wake from the same failed load. The first one clears it; the
            // comparison keeps the others from throwing away a newer load that was started
            // meanwhile.
            shared->load.reset();
        }
        std::rethrow_exception(load->error);
    }
    // A copy on purpose: QCoro's co_return moves from a non-const lvalue, which would empty the
    // shared key for every later caller.
    co_return QByteArray(load->key);
}

}  // namespace

QCoro::Task<QString> SecretBoxDataProtection::protect(QByteArray plain) {
    // _shared is read before the first suspension and no member after it, so the object may go
    // away during the wait.
    auto secretPending = sharedKey(_shared);
    const QByteArray secret = co_await std::move(secretPending);
    // Layout: 24 bytes of nonce, 16 of authentication tag, then the ciphertext. Five plain bytes
    // make 45 sealed bytes, 60 characters of base64 and 64 with the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each value gets a fresh random nonce, since secretbox must not use one twice under the same
    // key.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(secret.constData()));
    co_return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

QCoro::Task<QByteArray> SecretBoxDataProtection::unprotect(QString text) {
    if (!text.startsWith(QLatin1String(kPrefix))) {
        throw DataProtectionError("the value is not in a known protected form");
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(static_cast<qsizetype>(std::strlen(kPrefix))).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    // The shortest valid value is 40 bytes, an empty text with nonce and tag; the check also keeps
    // the sizes computed below from going negative. It comes before the key is asked for, so
    // damaged text starts no key load.
    if (!decoded || decoded.decoded.size() <
                        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        throw DataProtectionError("the protected value is damaged");
    }
    auto secretPending = sharedKey(_shared);
    const QByteArray secret = co_await std::move(secretPending);
    const QByteArray& sealed = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    // The tag counts as part of the ciphertext: 45 sealed bytes give a cipherSize of 21 and 5
    // plain bytes.
    const qsizetype cipherSize = sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(cipherSize), nonce,
            reinterpret_cast<const unsigned char*>(secret.constData())) != 0) {
        throw DataProtectionError(
            "the protected value was changed or was sealed for another user or key");
    }
    co_return plain;
}

}  // namespace quorvane::platform
