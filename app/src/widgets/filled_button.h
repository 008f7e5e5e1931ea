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
    bool isBusy() const { return busy_; }
    ProgressRing* spinner() const { return spinner_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeSpinner();

    ProgressRing* spinner_;
    bool busy_ = false;
    bool hovered_ = false;
};

}  // namespace quorvane::ui
