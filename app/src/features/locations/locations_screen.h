#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "core/models.h"
#include "features/locations/locations_rules.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane::core {
class ConnectionController;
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

// What one pill of a tile shows.
class TilePill {
public:
    const QString& label() const { return _label; }
    QColor background() const { return _colors.background; }
    QColor foreground() const { return _colors.foreground; }

private:
    friend class NodeTile;
    QString _label;
    PillColors _colors;
    int _width = 0;
};

// One region: its code in a white square, name, health and priority, the load, latency and
// status pills, and a check mark when selected. The whole tile is one button that paints all
// of it itself: a list holds hundreds of these, and a widget per text would make building and
// laying out the list take long enough to freeze the window.
class NodeTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit NodeTile(QWidget* parent = nullptr);

    // Changes only what differs from what the tile shows.
    void setNode(const core::NodeRecord& node, bool selected);
    const QString& nodeId() const { return _nodeId; }
    bool isSelected() const { return _selected; }
    QString regionText() const { return _region; }
    QString nameText() const { return _name; }
    QString healthText() const { return _health; }
    const TilePill* loadPill() const { return &_pills[0]; }
    const TilePill* latencyPill() const { return &_pills[1]; }
    const TilePill* statusPill() const { return &_pills[2]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Where the texts and pills go at a given width.
    struct Arrangement {
        int width = -1;
        int height = 0;
        QRect name;
        QRect health;
        std::array<QRect, 3> pills;
    };
    const Arrangement& arrangement(int width) const;
    void contentChanged();

    QString _nodeId;
    bool _selected = false;
    QString _region;
    QString _name;
    QString _health;
    std::array<TilePill, 3> _pills;
    mutable Arrangement _arrangement;
};

// The tiles of a node list, kept by node id: a refresh updates the tiles that stay, adds and
// removes only the ones that came or went, so focus and scroll position survive it.
class NodeTileList : public QWidget {
    Q_OBJECT
public:
    explicit NodeTileList(QWidget* parent = nullptr);

    void setNodes(const QList<core::NodeRecord>& nodes, const std::optional<QString>& selectedId);
    const QList<NodeTile*>& tiles() const { return _tiles; }
    // Takes the keyboard focus when the last tile that held it goes (the list's card).
    void setFocusFallback(QWidget* fallback) { _focusFallback = fallback; }

signals:
    void nodeTapped(const QString& nodeId);

private:
    QVBoxLayout* _layout;
    QPointer<QWidget> _focusFallback;
    QList<NodeTile*> _tiles;
    QList<QString> _keys;
};

// The region page: the recommendation, a drop-down and every region with its health, load and
// latency. Choosing a region only records it in the connection controller; the connect page
// shows the same choice.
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
    QLabel* emptyListLabel() const { return _emptyList; }
    NodeTileList* tileList() const { return _list; }

private:
    void _updateTabOrder();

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
    QLabel* _emptyList = nullptr;
    NodeTileList* _list = nullptr;
    QList<NodeTile*> _tabChain;
};

}  // namespace quorvane::ui::locations
