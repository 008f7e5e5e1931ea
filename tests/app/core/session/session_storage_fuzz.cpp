// Fuzz entry for reading the stored sign-in. The input is the text under "quorvane.session";
// with the first byte odd it is sealed first (so the fuzzer reaches the decoding of sealed
// values), otherwise it is stored as it is (plain JSON from older builds, or rubbish). Restoring
// either gives a sign-in and keeps the value, or gives none and removes it (an empty value is
// left alone); it never throws. A restored sign-in saved again restores to the same sign-in.
#include <cstdlib>
#include <memory>

#include "core/session_storage.h"
#include "support/fuzz/fuzz_entry.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"

namespace {

using namespace quorvane;

using Restored = std::optional<core::AuthSession>;

// The in-memory store and the fake protection answer at once, so every task ends within the
// call; one that does not, or that throws, is a finding.
QCoro::Task<void> drive(QCoro::Task<Restored> task, Restored& result, bool& done) {
    result = co_await std::move(task);
    done = true;
}

QCoro::Task<void> drive(QCoro::Task<void> task, bool& done) {
    co_await std::move(task);
    done = true;
}

Restored restoreAtOnce(core::SessionStorage& storage) {
    Restored result;
    bool done = false;
    try {
        drive(storage.restore(), result, done);
    } catch (...) {
        std::abort();
    }
    if (!done) {
        std::abort();
    }
    return result;
}

void saveAtOnce(core::SessionStorage& storage, const core::AuthSession& session) {
    bool done = false;
    try {
        drive(storage.save(session), done);
    } catch (...) {
        std::abort();
    }
    if (!done) {
        std::abort();
    }
}

}  // namespace

#if defined(QUORVANE_FUZZER)
// The fuzzer links the platform services without an operating system backend; the entry hands
// its storage a protection of its own and never asks the services for one.
std::shared_ptr<quorvane::platform::DataProtection>
quorvane::platform::createPlatformDataProtection(const QString&) {
    return std::make_shared<quorvane::testing::FakeDataProtection>();
}
#endif

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzSessionStorage) {
    if (size == 0) {
        return 0;
    }
    const QByteArray payload(reinterpret_cast<const char*>(data) + 1,
                             static_cast<qsizetype>(size - 1));
    const QString key = QString::fromLatin1(core::PreferencesSessionStorageBackend::kKey);
    const QString stored = (data[0] & 1) != 0 ? testing::FakeDataProtection::seal(payload)
                                              : QString::fromUtf8(payload);

    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    auto protection = std::make_shared<testing::FakeDataProtection>();
    store->values.insert(key, stored);
    core::SessionStorage storage(std::make_shared<core::PreferencesSessionStorageBackend>(store),
                                 protection);

    const std::optional<core::AuthSession> session = restoreAtOnce(storage);
    if (stored.isEmpty()) {
        if (session || store->values.value(key) != stored) {
            std::abort();
        }
        return 0;
    }
    if (!session) {
        if (store->values.contains(key)) {
            std::abort();  // a value that cannot be read must not trip the next start again
        }
        return 0;
    }
    if (store->values.value(key) != stored) {
        std::abort();
    }
    saveAtOnce(storage, *session);
    const std::optional<core::AuthSession> again = restoreAtOnce(storage);
    if (!again || again->toJson() != session->toJson()) {
        std::abort();
    }
    return 0;
}
