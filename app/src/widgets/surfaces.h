#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/surface_shadow.h"

class QLabel;
class QVBoxLayout;

namespace quorvane::ui {

// The large card at the top of a page or a state: title, subtitle, an optional action and an
// optional content below, on a soft blue gradient.
class HeroCard : public QWidget, public ShadowCaster, public ShadowPainter {
    Q_OBJECT
public:
    HeroCard(const QString& title, const QString& subtitle, QWidget* action = nullptr,
             QWidget* content = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // Replaces the action or the content; the card takes ownership, nullptr removes it.
    void setAction(QWidget* action);
    void setContent(QWidget* content);

    QString title() const;
    QString subtitle() const;
    QWidget* action() const { return _action; }
    QWidget* content() const { return _content; }

    ShadowSpec shadowSpec() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void placeSlot(QPointer<QWidget>& slot, QWidget* widget, int index);

    QVBoxLayout* _layout;
    QLabel* _title;
    QLabel* _subtitle;
    QPointer<QWidget> _action;
    QPointer<QWidget> _content;
};

// A titled white block of a page.
class SectionCard : public QWidget, public ShadowCaster, public ShadowPainter {
    Q_OBJECT
public:
    SectionCard(const QString& title, const QString& subtitle, QWidget* content = nullptr,
                QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setContent(QWidget* content);

    QString title() const;
    QString subtitle() const;
    QWidget* content() const { return _content; }

    ShadowSpec shadowSpec() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _layout;
    QLabel* _title;
    QLabel* _subtitle;
    QPointer<QWidget> _content;
};

// One figure with its label and explanation; always as wide as its slot.
class MetricCard : public QWidget, public ShadowCaster {
    Q_OBJECT
public:
    MetricCard(const QString& label, const QString& value, const QString& caption,
               QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setCaption(const QString& caption);

    QString label() const;
    QString value() const;
    QString caption() const;

    ShadowSpec shadowSpec() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _label;
    QLabel* _value;
    QLabel* _caption;
};

// A short state or count in a fully rounded pill.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& label, const QColor& background, const QColor& foreground,
               QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setColors(const QColor& background, const QColor& foreground);

    QString label() const { return _label; }
    QColor background() const { return _background; }
    QColor foreground() const { return _foreground; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QColor _background;
    QColor _foreground;
};

// A small rounded secondary button; the whole capsule is the tap target.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CapsuleButton(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hovered = false;
};

}  // namespace quorvane::ui
