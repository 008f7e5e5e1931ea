/*
 * Provides the controls above the region list, and the notice for a search that finds nothing. The
 * bar holds the query in its text field and the sort in `_sort`, and emits one changed() signal
 * for either, without saying which; the owner then reads both through query() and sort(). Neither
 * widget filters or sorts anything itself.
 */
#include "features/locations/region_filter_bar.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/labels.h"
#include "widgets/text_field.h"

namespace quorvane::ui::locations {

namespace {

// A grey disc with a white cross, drawn sharp for screens of twice the density.
QIcon clearIcon() {
    // 36 device pixels at ratio 2 make an 18 by 18 icon, and the painter works in those logical
    // units: the disc spans 1 to 17 and the cross 6.2 to 11.8, both centred on 9.
    QPixmap pixmap(QSize(36, 36));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette::kMuted, 0.55));
    painter.drawEllipse(QRectF(1, 1, 16, 16));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(6.2, 6.2), QPointF(11.8, 11.8));
    painter.drawLine(QPointF(11.8, 6.2), QPointF(6.2, 11.8));
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

RegionFilterBar::RegionFilterBar(QWidget* parent) : QWidget(parent) {
    _search = new TextField(QStringLiteral("搜索地区"));
    _search->setHint(QStringLiteral("名称、地区代码或国家"));
    // Our own clear button: Qt's looks its icon up in the desktop's icon theme, files read while
    // the page opens.
    _clearSearch = _search->editor()->addAction(clearIcon(), QLineEdit::TrailingPosition);
    _clearSearch->setToolTip(QStringLiteral("清除搜索"));
    // textChanged fires only on a change, so the state for the empty field is set by hand.
    _clearSearch->setVisible(false);
    connect(_clearSearch, &QAction::triggered, this, [this] { clearQuery(); });
    connect(_search->editor(), &QLineEdit::textChanged, this, [this](const QString& text) {
        _clearSearch->setVisible(!text.isEmpty());
        emit changed();
    });

    auto* sortRow = new QHBoxLayout;
    sortRow->setContentsMargins(0, 0, 0, 0);
    sortRow->setSpacing(8);
    sortRow->addWidget(
        makeLabel(QStringLiteral("排序"), TextRole::LabelLarge, Weight::Bold, palette::kMuted));
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // `_sortButtons` has three places, so kRegionSorts must not hold more entries than that.
    for (std::size_t i = 0; i < std::size(kRegionSorts); ++i) {
        const RegionSort sort = kRegionSorts[i];
        auto* button = new QPushButton(regionSortLabel(sort));
        button->setCheckable(true);
        // Checked before the connection below is made, so the initial choice emits no changed().
        button->setChecked(sort == _sort);
        button->setProperty("variant", "outlined");
        button->setCursor(Qt::PointingHandCursor);
        home::activateOnEnter(button);
        group->addButton(button);
        connect(button, &QPushButton::toggled, this, [this, sort](bool checked) {
            // In an exclusive group one click toggles two buttons, the old one off and the new one
            // on. Only the one turned on counts, so the owner hears of it once.
            if (checked && _sort != sort) {
                _sort = sort;
                emit changed();
            }
        });
        _sortButtons[i] = button;
        sortRow->addWidget(button);
    }
    sortRow->addStretch(1);
    // The chosen sort reads as chosen.
    setStyleSheet(
        QStringLiteral("QPushButton[variant=\"outlined\"]:checked {"
                       " background: #EAF1FF; border-color: #8CAEFF; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(_search);
    column->addLayout(sortRow);
    setTabOrder(_search->editor(), _sortButtons[0]);
    setTabOrder(_sortButtons[0], _sortButtons[1]);
    setTabOrder(_sortButtons[1], _sortButtons[2]);
}

QString RegionFilterBar::query() const {
    return _search->text();
}

void RegionFilterBar::clearQuery() {
    _search->setText(QString());
}

// The buttons are stored by their place in kRegionSorts but looked up by the enum's value, so the
// two orders must agree.
QPushButton* RegionFilterBar::sortButton(RegionSort sort) const {
    return _sortButtons[static_cast<std::size_t>(sort)];
}

// Lets the page continue the Tab order after the bar without knowing which control ends it.
QWidget* RegionFilterBar::lastControl() const {
    return _sortButtons.back();
}

NoMatchNotice::NoMatchNotice(QWidget* parent) : QWidget(parent) {
    _label = makeLabel(QStringLiteral("没有匹配的地区"), TextRole::BodyMedium, std::nullopt,
                       palette::kMuted);
    _clear = new QPushButton(QStringLiteral("清除搜索"));
    _clear->setProperty("variant", "outlined");
    _clear->setCursor(Qt::PointingHandCursor);
    home::activateOnEnter(_clear);
    // Only passes the click on; the notice knows nothing of the search field, so its owner does
    // the clearing.
    connect(_clear, &QPushButton::clicked, this, &NoMatchNotice::clearRequested);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    row->addWidget(_label);
    row->addWidget(_clear);
    row->addStretch(1);
}

}  // namespace quorvane::ui::locations
