/*
 * Keeps the signed-in user's favourite regions, stored as one JSON text that maps each user id to
 * an array of node ids. The object follows the connection's owner: a new owner clears the state
 * and starts a load, and toggles made before it finishes are shown at once and replayed on the
 * loaded list. After that, each toggle saves by reading the stored text, replacing this user's
 * entry and writing it back. Results that arrive after the owner has changed are dropped.
 */
#include "core/region_preferences.h"

#include <QPointer>

#include "core/connection_controller.h"
#include "core/models.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {

namespace {

const QString kLoadFailed = QStringLiteral("收藏的地区读取失败，重新登录后会再次读取。");
const QString kSaveFailed = QStringLiteral("收藏的地区保存失败，重启后可能不会保留。");

// Valid JSON that is not an object, such as an array, also counts as nothing stored, so callers
// can look up keys without checking.
Json parsedOrEmpty(const QString& storedText) {
    try {
        Json json = Json::parse(storedText.toStdString());
        if (json.is_object()) {
            return json;
        }
    } catch (const std::exception&) {
        // Unreadable: as if nothing were stored.
    }
    return Json::object();
}

}  // namespace

QStringList favouritesOf(const QString& storedText, const QString& userId) {
    const Json json = parsedOrEmpty(storedText);
    const auto found = json.find(userId.toStdString());
    QStringList ids;
    if (found == json.end() || !found->is_array()) {
        return ids;
    }
    for (const Json& id : *found) {
        // Anything but a non-empty text is skipped: one bad entry costs only itself.
        if (id.is_string() && !id.get<std::string>().empty()) {
            const QString text = QString::fromStdString(id.get<std::string>());
            if (!ids.contains(text)) {
                ids.append(text);
            }
        }
    }
    return ids;
}

// Setting b for u2 on {"u1":["a"]} gives {"u1":["a"],"u2":["b"]}. An empty list removes the user's
// key rather than storing an empty array. Unreadable stored text is replaced by an object holding
// just this user's entry.
QString withFavourites(const QString& storedText, const QString& userId,
                       const QStringList& nodeIds) {
    Json json = parsedOrEmpty(storedText);
    if (nodeIds.isEmpty()) {
        json.erase(userId.toStdString());
    } else {
        Json ids = Json::array();
        for (const QString& id : nodeIds) {
            ids.push_back(id.toStdString());
        }
        json[userId.toStdString()] = ids;
    }
    return QString::fromStdString(json.dump());
}

QStringList recentNodeIds(const QList<ConnectionSnapshot>& recentConnections) {
    QStringList ids;
    for (const ConnectionSnapshot& snapshot : recentConnections) {
        // The node's own id is used only when nodeId is absent; one that is present but empty is
        // skipped.
        const QString id = snapshot.nodeId.value_or(snapshot.node ? snapshot.node->id : QString());
        if (!id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

// Gives one instance per controller, found again as its direct child and deleted with it. A store
// passed when an instance already exists is ignored.
RegionPreferences* RegionPreferences::attachedTo(
    ConnectionController& connection, std::shared_ptr<platform::PreferencesStore> store) {
    auto* existing =
        connection.findChild<RegionPreferences*>(QString(), Qt::FindDirectChildrenOnly);
    if (existing != nullptr) {
        return existing;
    }
    if (!store) {
        store = platform::PlatformServices::preferencesStore();
    }
    return new RegionPreferences(connection, std::move(store));
}

RegionPreferences::RegionPreferences(ConnectionController& connection,
                                     std::shared_ptr<platform::PreferencesStore> store)
    : QObject(&connection), _connection(connection), _store(std::move(store)) {
    connect(&connection, &ConnectionController::changed, this, [this] { _followOwner(); });
    // The signal tells only of later changes, so an owner already signed in is picked up here.
    _followOwner();
}

QStringList RegionPreferences::recentIds() const {
    return recentNodeIds(_connection.recentConnections());
}

void RegionPreferences::_followOwner() {
    if (_connection.ownerUserId() == _userId) {
        return;
    }
    _userId = _connection.ownerUserId();
    _favourites.clear();
    _pendingToggles.clear();
    _failureText.reset();
    // Must come before the load: without a store, that coroutine runs to its end within the call
    // and sets this to true.
    _loaded = false;
    if (_userId.has_value()) {
        (void)_load(*_userId);
    }
    emit changed();
}

// The id is taken by value because _userId may change while the read is pending; comparing the two
// afterwards shows whether the answer is still wanted.
QCoro::Task<void> RegionPreferences::_load(QString userId) {
    const QPointer<RegionPreferences> self(this);
    const auto store = _store;
    // Without a store (its registration failed at start, which was told then) favourites live
    // for the run only.
    std::optional<QString> text;
    bool failed = false;
    if (store) {
        try {
            text = co_await store->read(QString::fromLatin1(kKey));
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (!self || _userId != userId) {
        co_return;
    }
    _favourites = text ? favouritesOf(*text, userId) : QStringList();
    _failureText = failed ? std::optional(kLoadFailed) : std::nullopt;
    _loaded = true;
    // _loaded is already true, so the replayed toggles save instead of queueing again. With a and
    // b stored, toggling b early shows only b; the load restores a and b, and the replay removes b
    // and leaves a.
    const QStringList pending = std::exchange(_pendingToggles, {});
    for (const QString& id : pending) {
        toggleFavourite(id);
    }
    emit changed();
}

void RegionPreferences::toggleFavourite(const QString& nodeId) {
    if (!_userId.has_value() || nodeId.isEmpty()) {
        return;
    }
    if (!_loaded) {
        _pendingToggles.append(nodeId);
    }
    // removeOne tells whether the id was present, so one call both tests and removes; a new
    // favourite goes to the end.
    if (!_favourites.removeOne(nodeId)) {
        _favourites.append(nodeId);
    }
    if (_loaded) {
        (void)_save(*_userId, _favourites);
    }
    emit changed();
}

QCoro::Task<void> RegionPreferences::_save(QString userId, QStringList ids) {
    const QPointer<RegionPreferences> self(this);
    const auto store = _store;
    bool failed = false;
    if (store) {
        try {
            // Other accounts' favourites stay as they are.
            const QString key = QString::fromLatin1(kKey);
            const std::optional<QString> text = co_await store->read(key);
            co_await store->write(key, withFavourites(text.value_or(QString()), userId, ids));
        } catch (const std::exception&) {
            failed = true;
        }
    }
    // The write is already over by now; only the report of its outcome is dropped for a user who
    // has left.
    if (!self || _userId != userId) {
        co_return;
    }
    const std::optional<QString> failure = failed ? std::optional(kSaveFailed) : std::nullopt;
    // The toggle has already announced the new list, so a signal is needed only when the failure
    // text changes. A successful save also clears an earlier failure.
    if (failure != _failureText) {
        _failureText = failure;
        emit changed();
    }
}

}  // namespace quorvane::core
