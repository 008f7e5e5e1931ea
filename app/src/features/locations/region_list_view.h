#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "features/locations/region_list_model.h"

namespace quorvane::ui::locations {

class RegionListView;

// Paints each row as the region tiles have always looked, and headings as small grey titles.
class RegionTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RegionTileDelegate(RegionListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RegionListView* _view;
};

// The region list: one view over a model of rows, so a thousand regions cost what the few on
// screen cost. It is as tall as its rows and scrolls with the page it sits in; moving through it
// with the keyboard scrolls the page to the current row.
//
// Keys: arrows, Page Up/Down, Home and End move over the regions (headings are skipped), Enter or
// Space chooses, typing jumps to the next region whose name starts with what was typed.
class RegionListView : public QListView {
    Q_OBJECT
public:
    explicit RegionListView(QWidget* parent = nullptr);

    RegionListModel* regionModel() const { return _model; }
    // Offers the star that makes a region a favourite.
    void setStarsShown(bool shown);
    bool starsShown() const { return _starsShown; }
    // The node of the current row, or an empty text.
    QString currentNodeId() const;
    void setCurrentNode(const QString& nodeId);
    // Where a node's tile and its star are drawn, in the viewport's coordinates.
    QRect tileRect(const QString& nodeId) const;
    QRect starRect(const QString& nodeId) const;
    bool isPressed(const QModelIndex& index) const { return index == _pressed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void nodeChosen(const QString& nodeId);
    void favouriteToggled(const QString& nodeId);

protected slots:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The nearest region row from `row` in `step` direction, `row` itself included.
    int _regionRowFrom(int row, int step) const;
    void _revealInPage(const QModelIndex& index);
    bool _isInPageView(const QModelIndex& index) const;

    RegionListModel* _model;
    QPersistentModelIndex _pressed;
    QList<QPersistentModelIndex> _keptInView;
    bool _starsShown = false;
};

}  // namespace quorvane::ui::locations
