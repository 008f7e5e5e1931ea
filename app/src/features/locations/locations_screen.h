#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "core/models.h"
#include "features/locations/locations_rules.h"
#include "features/locations/region_filter_bar.h"
#include "features/locations/region_list_view.h"
#include "features/locations/region_tile.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane::core {
class ConnectionController;
class RegionPreferences;
class SessionController;
}  // namespace quorvane::core

namespace quorvane::ui {
class HeroCard;
class SectionCard;
class StatusPill;
namespace home {
class LabeledDropdown;
}
}  // namespace quorvane::ui

namespace quorvane::ui::locations {

// The recommended region's tile: one button that paints itself as the list's tiles look.
class NodeTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit NodeTile(QWidget* parent = nullptr);

    // Changes only what differs from what the tile shows.
    void setNode(const core::NodeRecord& node, bool selected);
    const QString& nodeId() const { return _content.nodeId; }
    bool isSelected() const { return _selected; }
    const TileContent& content() const { return _content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TileContent _content;
    bool _selected = false;
};

// The region page: the recommendation, a drop-down and every region with its health, load and
// latency, found by a search, sorted, favourites and recent regions first. Choosing a region only
// records it in the connection controller; the connect page shows the same choice.
class LocationsScreen : public QWidget {
    Q_OBJECT
public:
    LocationsScreen(core::SessionController& session, core::ConnectionController& connection,
                    QWidget* parent = nullptr);

    // `recommended`: the node the service assigned, or none.
    void sync(const std::optional<core::NodeRecord>& recommended);

    HeroCard* hero() const { return _hero; }
    StatusPill* recommendedPill() const { return _recommendedPill; }
    StatusPill* countPill() const { return _countPill; }
    QPushButton* testChip() const { return _testChip; }
    SectionCard* recommendedCard() const { return _recommendedCard; }
    NodeTile* recommendedTile() const { return _recommendedTile; }
    QLabel* noRecommendationLabel() const { return _noRecommendation; }
    home::LabeledDropdown* dropdown() const { return _dropdown; }
    SectionCard* listCard() const { return _listCard; }
    bool isListMade() const { return _list != nullptr; }
    // Made, with every row it is to show (a long list gets its rows over a few turns).
    bool isListFilled() const { return _list != nullptr && !_moreRows.isActive(); }
    // The list card's content is made a moment after the page (see _buildList); asking for any
    // part of it makes it now.
    QLabel* emptyListLabel() const { return _builtList()->_emptyList; }
    RegionListView* regionList() const { return _builtList()->_list; }
    RegionFilterBar* filterBar() const { return _builtList()->_filter; }
    NoMatchNotice* noMatchNotice() const { return _builtList()->_noMatch; }
    QLabel* favouritesNotice() const { return _builtList()->_favouritesNotice; }

private:
    // The list card's content: the search and sort, the notices and the list. A page opened for
    // the first time shows its cards at once and fills this in kListDelayMs later, so that
    // neither half holds the window for a whole frame.
    void _buildList();
    const LocationsScreen* _builtList() const {
        const_cast<LocationsScreen*>(this)->_buildList();
        return this;
    }
    // The list, the drop-down and the texts around them, from the controller's nodes, the
    // favourites and recent regions, the search and the sort.
    void _syncRegions();
    struct RegionInputs;
    // The list's rows, as many as `_rowLimit` allows; the rest follow a slice a turn.
    void _syncRows(const RegionInputs& inputs);
    // A node's tile, made again only when what it shows changed.
    const TileContent& _tileFor(const core::NodeRecord& node);

    core::SessionController& _session;
    core::ConnectionController& _connection;

    HeroCard* _hero = nullptr;
    StatusPill* _recommendedPill = nullptr;
    StatusPill* _countPill = nullptr;
    QPushButton* _testChip = nullptr;
    SectionCard* _recommendedCard = nullptr;
    NodeTile* _recommendedTile = nullptr;
    QLabel* _noRecommendation = nullptr;
    home::LabeledDropdown* _dropdown = nullptr;
    SectionCard* _listCard = nullptr;
    QWidget* _listContent = nullptr;
    QLabel* _emptyList = nullptr;
    RegionListView* _list = nullptr;
    RegionFilterBar* _filter = nullptr;
    NoMatchNotice* _noMatch = nullptr;
    QLabel* _favouritesNotice = nullptr;
    core::RegionPreferences* _regions = nullptr;

    // What the list and the drop-down were last made from. The shell syncs every page at every
    // change of either controller; with a thousand regions, making the same rows again is what
    // would hold up the window.
    struct RegionInputs {
        // Held, so that a list the controller changed is a different list (see _syncRegions).
        QList<core::NodeRecord> nodes;
        std::optional<QString> selectedId;
        QStringList favourites;
        QStringList recent;
        QString query;
        RegionSort sort = RegionSort::Recommended;

        bool sameAs(const RegionInputs& other) const;
    };
    std::optional<RegionInputs> _shownInputs;

    struct MadeTile {
        core::NodeRecord node;
        TileContent content;
    };
    QHash<QString, MadeTile> _tiles;

    // A list that grows by many rows at once (the page's first fill, a search erased) shows
    // kFirstRows of them, more than a window holds, at once and the rest kRowSlice a turn of the
    // event loop, so no turn makes a thousand tiles while the window waits for it.
    static constexpr int kFirstRows = 30;
    static constexpr int kRowSlice = 100;
    int _rowLimit = kFirstRows;
    QTimer _moreRows;
    static constexpr int kListDelayMs = 16;
    QTimer _listSoon;
};

}  // namespace quorvane::ui::locations
