#pragma once

#include <QPushButton>

namespace quorvane::ui {

class ProgressRing;

// The theme's filled button: full width, accent background, heavy white label. While busy it
// is disabled and shows a small white spinner before its label.
class FilledButton : public QPushButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString& text, QWidget* parent = nullptr);

    // Sets the label and keeps the spinner beside it.
    void setLabel(const QString& text);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    ProgressRing* spinner() const { return _spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeSpinner();

    ProgressRing* _spinner;
    bool _busy = false;
    bool _hovered = false;
};

}  // namespace quorvane::ui
