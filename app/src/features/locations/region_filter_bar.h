#pragma once

#include <QWidget>
#include <array>

#include "core/region_order.h"

class QAction;
class QLabel;
class QPushButton;

namespace quorvane::ui {
class TextField;
}

namespace quorvane::ui::locations {

using core::arrangeRegions;
using core::kRegionSorts;
using core::noMatchText;
using core::regionChoiceOrder;
using core::RegionGroup;
using core::RegionSort;
using core::regionSortLabel;

// Above the region list: a search field and the sort choice 推荐 / 延迟 / 名称.
class RegionFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit RegionFilterBar(QWidget* parent = nullptr);

    TextField* searchField() const { return _search; }
    // In the search field while it holds text: empties it.
    QAction* clearSearchAction() const { return _clearSearch; }
    QString query() const;
    void clearQuery();
    RegionSort sort() const { return _sort; }
    QPushButton* sortButton(RegionSort sort) const;
    // The last of its controls in Tab order.
    QWidget* lastControl() const;

signals:
    // The search or the sort changed.
    void changed();

private:
    TextField* _search;
    QAction* _clearSearch;
    std::array<QPushButton*, 3> _sortButtons{};
    RegionSort _sort = RegionSort::Recommended;
};

// Where a search found nothing: "没有匹配的地区" and a button that clears the search.
class NoMatchNotice : public QWidget {
    Q_OBJECT
public:
    explicit NoMatchNotice(QWidget* parent = nullptr);

    QLabel* label() const { return _label; }
    QPushButton* clearButton() const { return _clear; }

signals:
    void clearRequested();

private:
    QLabel* _label;
    QPushButton* _clear;
};

}  // namespace quorvane::ui::locations
