#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace quorvane::ui {

// The theme's text field: a white rounded box with a label that rests inside it while the
// field is empty and unfocused and floats onto the top border otherwise, a hint shown while the
// label floats over an empty field, and an error line under the box that also turns the
// border red (the label stays muted).
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& label, QWidget* parent = nullptr);

    QLineEdit* editor() const { return _editor; }
    QString text() const { return _editor->text(); }
    void setText(const QString& text) { _editor->setText(text); }

    QString label() const { return _label; }
    void setHint(const QString& hint);
    QString hint() const { return _hint; }

    // Shows the error under the field; none removes it.
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const { return _error; }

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

    QString _label;
    QString _hint;
    std::optional<QString> _error;
    QLineEdit* _editor;
    QVariantAnimation* _float;
    bool _floating = false;
};

// Editing the field clears the error its screen keeps for it, and only that one: when the user
// changes the text and `error` is set, it is reset and `changed` runs (the screen's sync). The
// error lives in `owner`, which ends the connection when it goes.
void clearErrorOnEdit(TextField* field, std::optional<QString>& error, QObject* owner,
                      std::function<void()> changed);

}  // namespace quorvane::ui
