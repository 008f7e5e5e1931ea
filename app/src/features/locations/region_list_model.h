#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "features/locations/region_tile.h"

namespace quorvane::ui::locations {

// One row of the region list: a region's tile, or a heading above a group of them.
struct RegionRow {
    // Unique within the list: the node id, or the heading's text for a heading.
    QString key;
    bool isHeading = false;
    QString heading;
    TileContent content;
    bool selected = false;
    bool favourite = false;

    static RegionRow forHeading(const QString& text);
    static RegionRow forTile(const TileContent& content, bool selected, bool favourite);
    bool operator==(const RegionRow&) const = default;
};

// The rows the region list shows. A new list is merged into the old one row by row (removed,
// moved, inserted, changed), never reset, so the view keeps its current row, its focus and its
// scroll position through a refresh.
class RegionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NodeIdRole = Qt::UserRole + 1, SelectedRole, FavouriteRole, HeadingRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<RegionRow> rows);
    const QList<RegionRow>& rows() const { return _rows; }
    const RegionRow& row(int index) const { return _rows[index]; }
    // The row showing a node, or -1.
    int rowOf(const QString& nodeId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Row heights at the view's width, kept until the width or the row changes: a list of a
    // thousand regions lays out from these without measuring a text.
    int rowHeight(int index, int width) const;

private:
    void _removeGone(const QList<RegionRow>& rows);
    void _reorder(const QList<RegionRow>& rows);
    void _insertNew(const QList<RegionRow>& rows);

    QList<RegionRow> _rows;
    mutable QList<int> _heights;
    mutable int _heightsWidth = -1;
};

}  // namespace quorvane::ui::locations
