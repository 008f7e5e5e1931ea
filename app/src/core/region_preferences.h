#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/connection_models.h"

namespace quorvane::platform {
class PreferencesStore;
}

namespace quorvane::core {

class ConnectionController;

// The stored favourites of every account on this installation, as one JSON object of user id to
// node ids: reading gives one account's list, writing replaces only that account's list. A text
// that cannot be read gives no favourites and is replaced by the next write.
QStringList favouritesOf(const QString& storedText, const QString& userId);
QString withFavourites(const QString& storedText, const QString& userId,
                       const QStringList& nodeIds);
// The nodes of the recent connections, newest first, each once.
QStringList recentNodeIds(const QList<ConnectionSnapshot>& recentConnections);

// The regions an account marked as favourites, kept in the preferences store per account, and
// the regions it connected to last (from the connection controller's own persisted history).
// One instance goes with a connection controller, so every page shows the same favourites.
class RegionPreferences : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKey = "quorvane.region-favourites";

    // The controller's instance: the first caller creates it, later ones get the same.
    static RegionPreferences* attachedTo(ConnectionController& connection,
                                         std::shared_ptr<platform::PreferencesStore> store);

    RegionPreferences(ConnectionController& connection,
                      std::shared_ptr<platform::PreferencesStore> store);

    const QStringList& favouriteIds() const { return _favourites; }
    bool isFavourite(const QString& nodeId) const { return _favourites.contains(nodeId); }
    QStringList recentIds() const;
    // Adds or removes a favourite at once; storing it follows.
    void toggleFavourite(const QString& nodeId);
    // Set when the favourites could not be read or kept, until the next success.
    const std::optional<QString>& failureText() const { return _failureText; }
    // Whether the signed-in account's favourites have been read.
    bool isLoaded() const { return _loaded; }

signals:
    void changed();

private:
    void _followOwner();
    QCoro::Task<void> _load(QString userId);
    QCoro::Task<void> _save(QString userId, QStringList ids);

    ConnectionController& _connection;
    std::shared_ptr<platform::PreferencesStore> _store;
    std::optional<QString> _userId;
    QStringList _favourites;
    std::optional<QString> _failureText;
    bool _loaded = false;
    // Changes made before the account's list was read, applied on top of it.
    QStringList _pendingToggles;
};

}  // namespace quorvane::core
