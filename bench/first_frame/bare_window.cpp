// The floor the host's start is compared with: a bare Qt Widgets window of the host's size and
// place with one label, nothing else. It closes after its first frame the same way the host does
// with QUORVANE_EXIT_AFTER_FIRST_FRAME, and reports that frame like the host.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "first_frame/first_frame_report.h"

namespace {

class CloseAfterFirstFrame : public QObject {
public:
    explicit CloseAfterFirstFrame(QWidget& window) : QObject(&window), _window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == &_window) {
            qApp->removeEventFilter(this);
            // Queued, so the frame being painted is finished first.
            QMetaObject::invokeMethod(
                &_window,
                [window = &_window] {
                    quorvane::bench::WriteFirstFrameReport();
                    window->close();
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& _window;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("一键连接"), &window));
    if (!qEnvironmentVariableIsEmpty("QUORVANE_EXIT_AFTER_FIRST_FRAME")) {
        qApp->installEventFilter(new CloseAfterFirstFrame(window));
    }
    window.move(10, 10);
    window.resize(430, 860);
    window.show();
    return application.exec();
}
