#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace quorvane::ui {

// The theme's text field: a white rounded box with a label that rests inside it while the
// field is empty and unfocused and floats onto the top border otherwise, a hint shown while the
// label floats over an empty field, and an error line under the box that also turns the
// border red.
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& label, QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    QString text() const { return editor_->text(); }
    void setText(const QString& text) { editor_->setText(text); }

    QString label() const { return label_; }
    void setHint(const QString& hint);
    QString hint() const { return hint_; }

    // Shows the error under the field; none removes it.
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const { return error_; }

    // Hidden characters, each shown as a bullet.
    void setObscured(bool obscured);
    // Moving on with the keyboard's action key focuses the next field.
    void setNextField(TextField* next);

    bool isLabelFloating() const;
    // Whether the label is still moving.
    bool isAnimating() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kBoxHeight = 56;

signals:
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF boxRect() const;
    void updateFloat();
    void updatePlaceholder();

    QString label_;
    QString hint_;
    std::optional<QString> error_;
    QLineEdit* editor_;
    QVariantAnimation* float_;
    bool floating_ = false;
};

}  // namespace quorvane::ui
