// Fuzz entry for reading the stored connection state: the input is the text under
// "quorvane.connection-state". Restoring either gives a state and keeps the text, or gives none
// and removes it (an empty text is left alone); it never throws. A restored state saved again
// restores to the same state.
#include <cstdlib>
#include <memory>

#include "core/connection_storage.h"
#include "support/fuzz/fuzz_entry.h"
#include "support/qt/in_memory_preferences_store.h"

namespace {

using namespace quorvane;

using Restored = std::optional<core::ConnectionStateCache>;

// The in-memory store answers at once, so every task ends within the call; one that does not,
// or that throws, is a finding.
QCoro::Task<void> drive(QCoro::Task<Restored> task, Restored& result, bool& done) {
    result = co_await std::move(task);
    done = true;
}

QCoro::Task<void> drive(QCoro::Task<void> task, bool& done) {
    co_await std::move(task);
    done = true;
}

Restored restoreAtOnce(const core::ConnectionStorage& storage) {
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

void saveAtOnce(const core::ConnectionStorage& storage, const core::ConnectionStateCache& cache) {
    bool done = false;
    try {
        drive(storage.save(cache), done);
    } catch (...) {
        std::abort();
    }
    if (!done) {
        std::abort();
    }
}

}  // namespace

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzConnectionStorage) {
    const QString key = QString::fromLatin1(core::ConnectionStorage::kKey);
    const QString stored =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    store->values.insert(key, stored);
    const core::ConnectionStorage storage(store);

    const std::optional<core::ConnectionStateCache> cache = restoreAtOnce(storage);
    if (stored.isEmpty()) {
        if (cache || store->values.value(key) != stored) {
            std::abort();
        }
        return 0;
    }
    if (!cache) {
        if (store->values.contains(key)) {
            std::abort();  // a state that cannot be read must not trip the next start again
        }
        return 0;
    }
    if (store->values.value(key) != stored) {
        std::abort();
    }
    saveAtOnce(storage, *cache);
    const std::optional<core::ConnectionStateCache> again = restoreAtOnce(storage);
    if (!again || again->toJson() != cache->toJson()) {
        std::abort();
    }
    return 0;
}
