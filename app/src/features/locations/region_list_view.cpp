/*
 * Draws the region rows as tiles and turns clicks and keys into nodeChosen and favouriteToggled.
 * The view asks for the full height of its rows, so bringing a row into sight means scrolling the
 * QScrollArea around it, not the view. Rows come from the model; the delegate paints them and asks
 * the view back for the pressed, focused and star states. Painting and hit testing both build on
 * tileHeight and tileStarRect, so what is drawn and what is clicked stay in step. The current
 * index marks only the keyboard's place; which region is selected is a field of its row.
 */
#include "features/locations/region_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "styles/app_theme.h"
#include "widgets/focus_ring.h"

namespace quorvane::ui::locations {

namespace {

// Stands in for the real width until the view or its viewport has one, so heights can be worked
// out before the first layout.
constexpr int kDefaultWidth = 380;

}  // namespace

RegionTileDelegate::RegionTileDelegate(RegionListView* view)
    : QStyledItemDelegate(view), _view(view) {}

// The tile starts at the row's top left but takes its height from tileHeight, not from the row.
// RegionListView::tileRect works it out the same way; change both together, or the star's click
// area drifts from the drawn star.
void RegionTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const RegionListModel* model = _view->regionModel();
    const RegionRow& row = model->row(index.row());
    if (row.isHeading) {
        painter->save();
        painter->setFont(appTheme().font(TextRole::LabelLarge, Weight::Bold));
        painter->setPen(palette::kMuted);
        painter->drawText(option.rect.adjusted(4, 0, -4, -8), Qt::AlignLeft | Qt::AlignBottom,
                          row.heading);
        painter->restore();
        return;
    }
    const int height = tileHeight(row.content, option.rect.width());
    const QRect tile(option.rect.topLeft(), QSize(option.rect.width(), height));
    TileLook look;
    look.selected = row.selected;
    look.hovered = option.state.testFlag(QStyle::State_MouseOver);
    look.pressed = _view->isPressed(index);
    // The ring needs keyboard focus on the view, this row as the current one, and showsFocusRing
    // agreeing.
    look.focusRing = _view->hasFocus() && _view->currentIndex() == index && showsFocusRing(_view);
    look.showsStar = _view->starsShown();
    look.favourite = row.favourite;
    paintTile(*painter, tile, row.content, look);
}

// The height depends on how texts wrap, so the width has to be known first; it is read from the
// viewport, not from the option.
QSize RegionTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = _view->viewport()->width() > 0 ? _view->viewport()->width() : kDefaultWidth;
    return {width, _view->regionModel()->rowHeight(index.row(), width)};
}

RegionListView::RegionListView(QWidget* parent)
    : QListView(parent), _model(new RegionListModel(this)) {
    installFocusRingTracker();
    setModel(_model);
    setItemDelegate(new RegionTileDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // Qt's own selection stays off because the model's rows carry the selected flag themselves.
    // Turning it on would add a second, unrelated selection.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Tracking and hover events let the view follow the pointer with no button held; the delegate
    // sees the result as State_MouseOver.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The view is as tall as its rows: every change of them changes its height.
    for (const auto signal :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(_model, signal, this, [this] { updateGeometry(); });
    }
    // A new order (a latency test ended while sorted by latency) keeps the region the keyboard
    // is on in view, and the selected one if it was in view: the list never takes them away.
    connect(_model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        // Persistent indexes, because plain ones would still name the old row numbers after the
        // reorder. The focused row goes in first and the selected one after it, an order the
        // layoutChanged handler relies on.
        _keptInView.clear();
        if (hasFocus() && currentIndex().isValid()) {
            _keptInView.append(QPersistentModelIndex(currentIndex()));
        }
        for (int row = 0; row < _model->rowCount(); ++row) {
            if (_model->row(row).selected && _isInPageView(_model->index(row))) {
                _keptInView.append(QPersistentModelIndex(_model->index(row)));
            }
        }
    });
    connect(_model, &QAbstractItemModel::layoutChanged, this, [this] {
        updateGeometry();
        // The selected one first, so the focused one wins where both cannot be shown.
        for (auto it = _keptInView.crbegin(); it != _keptInView.crend(); ++it) {
            if (it->isValid()) {
                _revealInPage(*it);
            }
        }
        _keptInView.clear();
    });
    // Changed content can wrap differently or push a pill onto another line, so the height may
    // change while the number of rows does not.
    connect(_model, &QAbstractItemModel::dataChanged, this, [this] { updateGeometry(); });
}

// A repaint is enough: a tile keeps room for the star at its right whether or not it is shown, so
// no height changes. The flag also decides whether a click on that spot toggles the favourite.
void RegionListView::setStarsShown(bool shown) {
    if (_starsShown != shown) {
        _starsShown = shown;
        viewport()->update();
    }
}

// Without a current row the invalid index yields an empty QVariant and so an empty text, which
// keyPressEvent takes as nothing to choose.
QString RegionListView::currentNodeId() const {
    return currentIndex().data(RegionListModel::NodeIdRole).toString();
}

// An unknown node leaves the current row as it was.
void RegionListView::setCurrentNode(const QString& nodeId) {
    const int row = _model->rowOf(nodeId);
    if (row >= 0) {
        setCurrentIndex(_model->index(row));
    }
}

QRect RegionListView::tileRect(const QString& nodeId) const {
    const int row = _model->rowOf(nodeId);
    if (row < 0) {
        return {};
    }
    const QRect rect = visualRect(_model->index(row));
    return {rect.topLeft(),
            QSize(rect.width(), tileHeight(_model->row(row).content, rect.width()))};
}

// The check matters for a node that has no row: tileStarRect would turn the empty rectangle into a
// real 22 by 22 one at (-36, 14).
QRect RegionListView::starRect(const QString& nodeId) const {
    const QRect tile = tileRect(nodeId);
    return tile.isValid() ? tileStarRect(tile) : QRect();
}

int RegionListView::heightForWidth(int width) const {
    int total = 0;
    for (int i = 0; i < _model->rowCount(); ++i) {
        total += _model->rowHeight(i, width);
    }
    return total;
}

// The height belongs to the width the view has now, while the width offered is the default: a view
// 600 wide reports 380 by the height its rows need at 600.
QSize RegionListView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : kDefaultWidth;
    return {kDefaultWidth, heightForWidth(width)};
}

QSize RegionListView::minimumSizeHint() const {
    return {0, 0};
}

void RegionListView::scrollTo(const QModelIndex& index, ScrollHint) {
    // The view shows all of its rows; the page around it is what scrolls.
    _revealInPage(index);
}

// Climbs to the nearest scroll area whose content holds this view and scrolls that one only. The
// row's centre is mapped into the content widget, whose coordinates ensureVisible expects. Without
// such an area nothing happens.
void RegionListView::_revealInPage(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(this)) {
            continue;
        }
        const QRect rect = visualRect(index);
        const QPoint centre = viewport()->mapTo(area->widget(), rect.center());
        // Half the row plus 8 above and below the centre brings in the whole row and a little air:
        // a row 120 high gets a margin of 68.
        area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
        return;
    }
}

// Maps to the area's viewport, not its content, because the answer depends on how far the page is
// scrolled. A row only partly showing counts as in view; with no scroll area around, the answer is
// false.
bool RegionListView::_isInPageView(const QModelIndex& index) const {
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(this)) {
            const QRect rect = visualRect(index);
            const QRect inArea(viewport()->mapTo(area->viewport(), rect.topLeft()), rect.size());
            return area->viewport()->rect().intersects(inArea);
        }
    }
    return false;
}

// A start beyond either end gives -1, so callers may pass current - 1 or end + 1 unchecked. The
// step must not be 0, or a heading would loop forever.
int RegionListView::_regionRowFrom(int row, int step) const {
    for (; row >= 0 && row < _model->rowCount(); row += step) {
        if (!_model->row(row).isHeading) {
            return row;
        }
    }
    return -1;
}

QModelIndex RegionListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = _model->rowCount();
    if (count == 0) {
        return {};
    }
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // About one screenful of tiles.
    constexpr int page = 5;
    int row = -1;
    switch (action) {
        case MoveHome:
            row = _regionRowFrom(0, 1);
            break;
        case MoveEnd:
            row = _regionRowFrom(count - 1, -1);
            break;
        case MoveUp:
        case MovePrevious:
            row = current < 0 ? _regionRowFrom(0, 1) : _regionRowFrom(current - 1, -1);
            break;
        case MoveDown:
        case MoveNext:
            row = current < 0 ? _regionRowFrom(0, 1) : _regionRowFrom(current + 1, 1);
            break;
        // Paging clamps to the list and then searches back towards the current row, so a heading
        // at the landing place cannot lose the move. From row 3, Page Up lands on row 0, or on row
        // 1 if row 0 is a heading.
        case MovePageUp:
            row = _regionRowFrom(std::max(0, current - page), 1);
            break;
        case MovePageDown:
            row = _regionRowFrom(std::min(count - 1, current + page), -1);
            break;
        default:
            return currentIndex();
    }
    // At either end the cursor stays where it is.
    return row >= 0 ? _model->index(row) : currentIndex();
}

void RegionListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The current region leaving hands its place to the next region that stays, else the one
    // before it; Qt's own choice would be the row above, whatever it is.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // Runs before the base class and while the rows still exist, so the numbers are the old ones.
    // If rows 3 to 5 go and row 4 is current, the search tries 6 onwards, then 2 and upwards in
    // the list. With no region left, the current index is cleared.
    if (current >= start && current <= end) {
        int row = _regionRowFrom(end + 1, 1);
        if (row < 0) {
            row = _regionRowFrom(start - 1, -1);
        }
        selectionModel()->setCurrentIndex(row >= 0 ? _model->index(row) : QModelIndex(),
                                          QItemSelectionModel::NoUpdate);
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void RegionListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Enter on the numeric keypad arrives with KeypadModifier, so it has to be allowed
            // too. Other modifiers go on to Qt's handling.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                const QString id = currentNodeId();
                if (!id.isEmpty()) {
                    emit nodeChosen(id);
                }
                event->accept();
                return;
            }
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Tab leaves the list; the arrows move inside it.
            event->ignore();
            return;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void RegionListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton &&
        !_model->row(index.row()).isHeading) {
        // Kept as a persistent index, so it follows its row if the list changes before the button
        // is released.
        _pressed = index;
        viewport()->update(visualRect(index));
    }
    QListView::mousePressEvent(event);
}

void RegionListView::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared first, so the tile no longer counts as pressed in whatever follows. The
    // copy is invalid if the press was not a left click on a region, or if its row has gone since.
    const QPersistentModelIndex pressed = _pressed;
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (!pressed.isValid()) {
        return;
    }
    viewport()->update(visualRect(pressed));
    const QPoint position = event->position().toPoint();
    // Releasing over another row cancels the click.
    if (event->button() != Qt::LeftButton || indexAt(position) != pressed) {
        return;
    }
    const QString id = pressed.data(RegionListModel::NodeIdRole).toString();
    // In a tile 380 wide the star covers x 344 to 365 and y 14 to 35, measured from the tile's
    // corner; elsewhere on the row a click chooses the region.
    if (_starsShown && starRect(id).contains(position)) {
        emit favouriteToggled(id);
    } else {
        emit nodeChosen(id);
    }
}

void RegionListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The rows' heights follow the width; a view as tall as its rows never scrolls itself.
    updateGeometry();
    verticalScrollBar()->setValue(0);
}

void RegionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Repaints everything, so the focus ring leaves the old tile as it appears on the new one.
    viewport()->update();
}

}  // namespace quorvane::ui::locations
