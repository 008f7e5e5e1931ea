#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace quorvane::ui {

struct SnackMessage {
    QString text;
    QColor background;
    bool operator==(const SnackMessage&) const = default;
};

// Floating snack messages over a window's content. Messages queue: each shows for the display
// time, then the next one appears. The overlay covers its host but lets every click through.
class SnackOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDisplayMs = 4000;

    explicit SnackOverlay(QWidget* host, int displayMs = kDefaultDisplayMs);

    // Queues a message; it shows at once when nothing else is on screen.
    void showMessage(const QString& text, const QColor& background);
    void showMessage(const QString& text);

    // Hides the current message and shows the next one, if any.
    void dismissCurrent();
    // Drops the current message and everything queued.
    void clear();

    std::optional<SnackMessage> current() const { return _current; }
    QList<SnackMessage> pending() const { return _queue; }
    // Every message shown so far, in order (what a user has seen).
    QList<SnackMessage> history() const { return _history; }

    // Whether the current message is still fading in.
    bool isAnimating() const;

    // The rectangle the current message occupies in the overlay.
    QRect bubbleRect() const;

signals:
    void messageShown(const quorvane::ui::SnackMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    QRect textRect(int width) const;

    QList<SnackMessage> _queue;
    QList<SnackMessage> _history;
    std::optional<SnackMessage> _current;
    QTimer* _timer;
    QVariantAnimation* _fade;
    // The blurred shadow of a bubble of the current size, drawn again only when that changes.
    QImage _shadowCache;
};

}  // namespace quorvane::ui
