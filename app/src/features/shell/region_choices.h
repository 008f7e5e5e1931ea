#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>

#include "core/models.h"

namespace quorvane::core {
class ConnectionController;
}

namespace quorvane::ui::home {

using RegionChoiceItems = QList<std::pair<QString, QString>>;

// The region drop-downs' items (id, text): favourites, then recent regions, then the rest, as
// the regions page lists them.
RegionChoiceItems regionItems(const QList<core::NodeRecord>& nodes, const QStringList& favouriteIds,
                              const QStringList& recentIds);

// Those items for the connection's regions, favourites and recent regions now. Every page that
// offers regions shares one list per connection, made again only when the regions or their order
// changed: the shell syncs each page at every change of either controller, and a thousand
// regions' texts are not to be made at each.
const RegionChoiceItems& regionChoiceItems(core::ConnectionController& connection);

}  // namespace quorvane::ui::home
