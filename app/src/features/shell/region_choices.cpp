/*
 * Builds the (id, text) items of the region drop-downs and keeps one built list per connection.
 * regionItems does the building; regionChoiceItems finds or creates the cache attached to the
 * connection, and the cache builds again only when the nodes, favourites or recent regions differ
 * from those it last used.
 */
#include "features/shell/region_choices.h"

#include "core/connection_controller.h"
#include "core/region_order.h"
#include "core/region_preferences.h"
#include "features/shell/home_rules.h"

namespace quorvane::ui::home {

namespace {

// Lives as a child of the connection controller, as its region preferences do.
class RegionChoiceCache : public QObject {
public:
    explicit RegionChoiceCache(core::ConnectionController& connection)
        : QObject(&connection), _connection(connection) {}

    // The reference stays good as long as the cache lives, but a later call may replace the list
    // behind it. _made forces the first build, since empty inputs would otherwise match the empty
    // stored lists.
    const RegionChoiceItems& items() {
        const core::RegionPreferences* regions =
            core::RegionPreferences::attachedTo(_connection, nullptr);
        const QList<core::NodeRecord>& nodes = _connection.nodes();
        // The same nodes when they are the very same list: a list the controller changed is
        // copied first, as this one holds it too.
        if (!_made || nodes.constData() != _nodes.constData() || nodes.size() != _nodes.size() ||
            regions->favouriteIds() != _favourites || regions->recentIds() != _recent) {
            // Kept along with the result, as the next call compares against them.
            _nodes = nodes;
            _favourites = regions->favouriteIds();
            _recent = regions->recentIds();
            _items = regionItems(_nodes, _favourites, _recent);
            _made = true;
        }
        return _items;
    }

private:
    core::ConnectionController& _connection;
    bool _made = false;
    QList<core::NodeRecord> _nodes;
    QStringList _favourites;
    QStringList _recent;
    RegionChoiceItems _items;
};

}  // namespace

RegionChoiceItems regionItems(const QList<core::NodeRecord>& nodes, const QStringList& favouriteIds,
                              const QStringList& recentIds) {
    RegionChoiceItems items;
    items.reserve(nodes.size());
    for (const core::NodeRecord& node : core::regionChoiceOrder(nodes, favouriteIds, recentIds)) {
        items.append({node.id, nodeItemText(node)});
    }
    return items;
}

const RegionChoiceItems& regionChoiceItems(core::ConnectionController& connection) {
    for (QObject* child : connection.children()) {
        // The cache class has no Q_OBJECT, so qobject_cast and findChild could not tell it apart;
        // dynamic_cast can.
        if (auto* cache = dynamic_cast<RegionChoiceCache*>(child)) {
            return cache->items();
        }
    }
    // Reached only on the first call for a connection, which then owns the cache as its parent.
    return (new RegionChoiceCache(connection))->items();
}

}  // namespace quorvane::ui::home
