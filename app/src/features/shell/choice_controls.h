#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>
#include <optional>

#include "core/connection_models.h"

class QLabel;

namespace quorvane::ui::home {

// One segment of the proxy mode selector.
class ModeSegment : public QAbstractButton {
    Q_OBJECT
public:
    ModeSegment(const QString& label, bool leading, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {140, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _leading;
};

// The caption "代理模式" above two joined segments, smart and global, with the current mode
// selected (no check mark).
class ModeSelector : public QWidget {
    Q_OBJECT
public:
    explicit ModeSelector(QWidget* parent = nullptr);

    void setMode(core::ProxyMode mode);
    core::ProxyMode mode() const { return _mode; }
    ModeSegment* segment(core::ProxyMode mode) const;

signals:
    void modeChosen(core::ProxyMode mode);

private:
    core::ProxyMode _mode = core::ProxyMode::smart;
    ModeSegment* _smart;
    ModeSegment* _global;
};

// A labelled drop-down in the text field's look; shows its hint while no item is chosen.
// Arrow keys move through the items, as in any combo box.
class LabeledDropdown : public QWidget {
    Q_OBJECT
public:
    LabeledDropdown(const QString& label, const QString& hint, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return _combo; }
    // Replaces the items (value, text) only when they changed, so an open list and the focus
    // survive a rebuild, then shows `value` (none: the hint).
    void setItems(const QList<std::pair<QString, QString>>& items,
                  const std::optional<QString>& value);
    std::optional<QString> value() const;

signals:
    // A user chose an item.
    void valueChosen(const QString& value);

private:
    QLabel* _label;
    QComboBox* _combo;
    QList<std::pair<QString, QString>> _items;
};

}  // namespace quorvane::ui::home
