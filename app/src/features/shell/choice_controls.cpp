#include "features/shell/choice_controls.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "features/shell/home_chrome.h"
#include "styles/app_theme.h"
#include "widgets/focus_ring.h"

namespace quorvane::ui::home {

namespace {

constexpr double kSegmentRadius = 16;

// A combo box that draws its own chevron, since the theme's style sheet takes the native arrow.
class ChevronComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // A page scrolled with the pointer passing over a closed drop-down must scroll, not choose
    // a region or a platform the user never looked at: the wheel goes on to the page. The
    // keyboard and the open list still choose.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Wheel) {
            return QComboBox::event(event);
        }
        // Handed to the page that scrolls, as if the drop-down were not there.
        auto* wheel = static_cast<QWheelEvent*>(event);
        for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
             ancestor = ancestor->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
            if (area == nullptr) {
                continue;
            }
            QWidget* viewport = area->viewport();
            QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()),
                               wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                               wheel->buttons(), wheel->modifiers(), wheel->phase(),
                               wheel->inverted(), wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(viewport, &passed);
            break;
        }
        event->accept();
        return true;
    }

    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(isEnabled() ? palette::kMuted : withOpacity(palette::kMuted, 0.4), 1.8,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF centre(width() - 24.0, height() / 2.0);
        QPainterPath chevron;
        chevron.moveTo(centre + QPointF(-5, -2.5));
        chevron.lineTo(centre + QPointF(0, 2.5));
        chevron.lineTo(centre + QPointF(5, -2.5));
        painter.drawPath(chevron);
    }
};

}  // namespace

ModeSegment::ModeSegment(const QString& label, bool leading, QWidget* parent)
    : QAbstractButton(parent), _leading(leading) {
    home::setUpCheckable(this, label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ModeSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each segment rounds only its outer corners, so the two read as one joined control.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, _leading ? 0 : -0.5, -0.5);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(body, kSegmentRadius, kSegmentRadius);
    const QRectF square = _leading ? body.adjusted(body.width() / 2, 0, 0, 0)
                                   : body.adjusted(0, 0, -body.width() / 2, 0);
    shape.addRect(square);
    const QPainterPath outline = shape.simplified();
    painter.setPen(QPen(palette::kLine, 1));
    painter.setBrush(isChecked() ? withOpacity(palette::kAccent, 0.12) : QColor(Qt::white));
    painter.drawPath(outline);
    if (showsFocusRing(this)) {
        painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
    const AppTheme& theme = appTheme();
    painter.setFont(
        theme.font(TextRole::LabelLarge, isChecked() ? Weight::Heavy : Weight::SemiBold));
    painter.setPen(isChecked() ? palette::kAccent : palette::kInk);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ModeSelector::ModeSelector(QWidget* parent) : QWidget(parent) {
    auto* caption = new QLabel(QStringLiteral("代理模式"));
    styleLabel(caption, TextRole::LabelLarge, Weight::Bold, palette::kMuted);
    _smart = new ModeSegment(core::proxyModeLabel(core::ProxyMode::smart), true);
    _global = new ModeSegment(core::proxyModeLabel(core::ProxyMode::global), false);
    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    segments->addWidget(_smart);
    segments->addWidget(_global);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption);
    column->addLayout(segments);
    connect(_smart, &QAbstractButton::clicked, this, [this] {
        setMode(_mode);
        emit modeChosen(core::ProxyMode::smart);
    });
    connect(_global, &QAbstractButton::clicked, this, [this] {
        setMode(_mode);
        emit modeChosen(core::ProxyMode::global);
    });
    setMode(core::ProxyMode::smart);
}

void ModeSelector::setMode(core::ProxyMode mode) {
    _mode = mode;
    _smart->setChecked(mode == core::ProxyMode::smart);
    _global->setChecked(mode == core::ProxyMode::global);
}

ModeSegment* ModeSelector::segment(core::ProxyMode mode) const {
    return mode == core::ProxyMode::smart ? _smart : _global;
}

LabeledDropdown::LabeledDropdown(const QString& label, const QString& hint, QWidget* parent)
    : QWidget(parent) {
    const AppTheme& theme = appTheme();
    _label = new QLabel(label);
    styleLabel(_label, TextRole::LabelLarge, Weight::Bold, theme.input.labelColor);
    _combo = new ChevronComboBox;
    _combo->setPlaceholderText(hint);
    _combo->setAccessibleName(label);
    _combo->setFocusPolicy(Qt::StrongFocus);
    _combo->setCursor(Qt::PointingHandCursor);
    _combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _combo->setMinimumContentsLength(8);
    _combo->setFont(theme.font(TextRole::BodyLarge, Weight::SemiBold));
    // Drawn by the theme's style sheet (a sheet of its own would be parsed again for every
    // drop-down and polish the page's widgets anew when it joins the window).
    _combo->setProperty("role", "dropdown");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(_label);
    column->addWidget(_combo);
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < _items.size()) {
            emit valueChosen(_items[index].first);
        }
    });
}

void LabeledDropdown::setItems(const QList<std::pair<QString, QString>>& items,
                               const std::optional<QString>& value) {
    const QSignalBlocker blocker(_combo);
    if (items != _items) {
        _items = items;
        _combo->clear();
        // All rows in one insertion into the box's own model: a thousand regions added one by
        // one would each be a change of the model for the box to follow.
        auto* model = qobject_cast<QStandardItemModel*>(_combo->model());
        QList<QStandardItem*> rows;
        rows.reserve(items.size());
        for (const auto& [id, text] : items) {
            if (model == nullptr) {
                _combo->addItem(text, id);
                continue;
            }
            auto* row = new QStandardItem(text);
            row->setData(id, Qt::UserRole);
            rows.append(row);
        }
        if (model != nullptr) {
            model->invisibleRootItem()->appendRows(rows);
        }
    }
    int index = -1;
    if (value.has_value()) {
        for (int i = 0; i < _items.size(); ++i) {
            if (_items[i].first == *value) {
                index = i;
                break;
            }
        }
    }
    if (_combo->currentIndex() != index) {
        _combo->setCurrentIndex(index);
    }
}

std::optional<QString> LabeledDropdown::value() const {
    const int index = _combo->currentIndex();
    if (index < 0 || index >= _items.size()) {
        return std::nullopt;
    }
    return _items[index].first;
}

}  // namespace quorvane::ui::home
