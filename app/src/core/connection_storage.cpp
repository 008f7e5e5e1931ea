#include "core/connection_storage.h"

namespace quorvane::core {

namespace {

// Without a registered store nothing can be kept; that is a store failure, not a crash.
const std::shared_ptr<platform::PreferencesStore>& requireStore(
    const std::shared_ptr<platform::PreferencesStore>& store) {
    if (!store) {
        throw platform::PreferencesError("no preferences store is available");
    }
    return store;
}

}  // namespace

ConnectionStorage::ConnectionStorage(std::shared_ptr<platform::PreferencesStore> store)
    : _store(std::move(store)) {}

// Both operations hold their own reference to the store, so the storage object may go away
// while one is still running.
QCoro::Task<void> ConnectionStorage::save(ConnectionStateCache cache) const {
    const auto store = requireStore(_store);
    const QString text = QString::fromStdString(cache.toJson().dump());
    co_await store->write(QString::fromLatin1(kKey), text);
}

QCoro::Task<std::optional<ConnectionStateCache>> ConnectionStorage::restore() const {
    const auto store = requireStore(_store);
    const QString key = QString::fromLatin1(kKey);
    const std::optional<QString> text = co_await store->read(key);
    if (!text || text->isEmpty()) {
        co_return std::nullopt;
    }
    bool corrupt = false;
    std::optional<ConnectionStateCache> cache;
    try {
        const Json json = Json::parse(text->toStdString());
        if (json.is_object()) {
            cache = ConnectionStateCache::fromJson(json);
        } else {
            corrupt = true;
        }
    } catch (const std::exception&) {
        // Malformed JSON and wrongly typed fields alike: nothing of it is kept.
        corrupt = true;
    }
    if (corrupt) {
        co_await store->remove(key);
        co_return std::nullopt;
    }
    co_return cache;
}

}  // namespace quorvane::core
