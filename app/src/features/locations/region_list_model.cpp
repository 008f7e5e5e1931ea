/*
 * Serves a flat list of headings and tiles to a Qt view and changes it with the smallest steps it
 * can. setRows removes the rows that are gone, reorders the survivors, inserts the new ones and
 * last replaces changed content, so persistent indexes to surviving rows stay valid. Rows are
 * matched by key, and the steps rely on each key occurring once in a list. Row heights are cached
 * beside the rows and dropped whenever rows move.
 */
#include "features/locations/region_list_model.h"

#include <QHash>
#include <QSet>

namespace quorvane::ui::locations {

namespace {

constexpr int kHeadingHeight = 34;
// The space below each tile, as the tiles stood apart before.
constexpr int kTileSpacing = 10;

}  // namespace

RegionRow RegionRow::forHeading(const QString& text) {
    RegionRow row;
    // The prefix keeps a heading apart from a node whose id happens to equal the heading's text.
    row.key = QStringLiteral("heading:") + text;
    row.isHeading = true;
    row.heading = text;
    return row;
}

RegionRow RegionRow::forTile(const TileContent& content, bool selected, bool favourite) {
    RegionRow row;
    row.key = content.nodeId;
    row.content = content;
    row.selected = selected;
    row.favourite = favourite;
    return row;
}

// Gives -1 when no tile has this id; headings are passed over.
int RegionListModel::rowOf(const QString& nodeId) const {
    for (int i = 0; i < _rows.size(); ++i) {
        if (!_rows[i].isHeading && _rows[i].key == nodeId) {
            return i;
        }
    }
    return -1;
}

int RegionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant RegionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) {
        return {};
    }
    const RegionRow& row = _rows[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            // Type-ahead matches what the eye reads first.
            return row.isHeading ? row.heading : row.content.name;
        case Qt::AccessibleTextRole:
            return row.isHeading ? row.heading : row.content.accessibleName;
        case Qt::AccessibleDescriptionRole:
            return row.isHeading ? QString() : row.content.accessibleDescription;
        case NodeIdRole:
            return row.isHeading ? QString() : row.key;
        case SelectedRole:
            return row.selected;
        case FavouriteRole:
            return row.favourite;
        case HeadingRole:
            return row.isHeading;
        default:
            return {};
    }
}

// Without ItemIsEnabled a heading can't become current by mouse or keys. Tiles aren't selectable
// for the view either; the chosen region is told through SelectedRole.
Qt::ItemFlags RegionListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= _rows.size()) {
        return Qt::NoItemFlags;
    }
    // Headings are read, never landed on.
    return _rows[index.row()].isHeading ? Qt::ItemNeverHasChildren
                                        : Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Measures a row when first asked and remembers it for one width; -1 means not measured yet.
// Another width, or a cache emptied by a row change, resets every entry. `index` must be a valid
// row.
int RegionListModel::rowHeight(int index, int width) const {
    if (_heightsWidth != width || _heights.size() != _rows.size()) {
        _heightsWidth = width;
        _heights.fill(-1, _rows.size());
    }
    int& height = _heights[index];
    if (height < 0) {
        const RegionRow& row = _rows[index];
        height = row.isHeading ? kHeadingHeight : tileHeight(row.content, width) + kTileSpacing;
    }
    return height;
}

void RegionListModel::setRows(QList<RegionRow> rows) {
    _removeGone(rows);
    _reorder(rows);
    _insertNew(rows);
    // What is left differs at most in content.
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows[i] != rows[i]) {
            const bool contentChanged = _rows[i].content != rows[i].content;
            _rows[i] = std::move(rows[i]);
            // A new selection or star leaves the height alone. The cache may be empty at this
            // point, hence the bounds check.
            if (contentChanged && i < _heights.size()) {
                _heights[i] = -1;
            }
            emit dataChanged(index(i), index(i));
        }
    }
}

void RegionListModel::_removeGone(const QList<RegionRow>& rows) {
    QSet<QString> kept;
    for (const RegionRow& row : rows) {
        kept.insert(row.key);
    }
    // From the end, a run of adjacent rows at a time.
    int i = static_cast<int>(_rows.size()) - 1;
    while (i >= 0) {
        if (kept.contains(_rows[i].key)) {
            --i;
            continue;
        }
        const int last = i;
        while (i - 1 >= 0 && !kept.contains(_rows[i - 1].key)) {
            --i;
        }
        beginRemoveRows({}, i, last);
        _rows.remove(i, last - i + 1);
        _heights.clear();
        endRemoveRows();
        --i;
    }
}

// Needs _removeGone to have run, so that every row left has a place in `rows`. `order` maps new to
// old places and `newPlace` old to new: from A B C to C A B they are 2 0 1 and 1 2 0.
void RegionListModel::_reorder(const QList<RegionRow>& rows) {
    QHash<QString, int> present;
    for (int i = 0; i < _rows.size(); ++i) {
        present.insert(_rows[i].key, i);
    }
    // The surviving rows in their new order.
    QList<int> order;
    order.reserve(_rows.size());
    for (const RegionRow& row : rows) {
        const auto found = present.constFind(row.key);
        if (found != present.constEnd()) {
            order.append(*found);
        }
    }
    bool moved = false;
    for (int i = 0; i < order.size(); ++i) {
        moved = moved || order[i] != i;
    }
    if (!moved) {
        return;
    }
    emit layoutAboutToBeChanged();
    QList<RegionRow> reordered;
    reordered.reserve(order.size());
    QList<int> newPlace(order.size());
    for (int i = 0; i < order.size(); ++i) {
        reordered.append(_rows[order[i]]);
        newPlace[order[i]] = i;
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.append(index(newPlace[old.row()]));
    }
    changePersistentIndexList(before, after);
    _rows = std::move(reordered);
    // The row count is the same as before, so rowHeight wouldn't notice the change and would give
    // rows each other's heights.
    _heights.clear();
    emit layoutChanged();
}

void RegionListModel::_insertNew(const QList<RegionRow>& rows) {
    // Every row before `i` is in place, so a new one goes in exactly where it belongs.
    int i = 0;
    while (i < rows.size()) {
        if (i < _rows.size() && _rows[i].key == rows[i].key) {
            ++i;
            continue;
        }
        // New rows run up to the next row that was already there.
        const QString* next = i < _rows.size() ? &_rows[i].key : nullptr;
        int end = i;
        // With A D present and A B C D wanted, the run starts at 1 and stops before D, so B and C
        // go in together as rows 1 to 2. With no old row left to meet, it takes everything to the
        // end.
        while (end + 1 < rows.size() && (next == nullptr || rows[end + 1].key != *next)) {
            ++end;
        }
        beginInsertRows({}, i, end);
        for (int k = i; k <= end; ++k) {
            _rows.insert(k, rows[k]);
        }
        _heights.clear();
        endInsertRows();
        i = end + 1;
    }
}

}  // namespace quorvane::ui::locations
