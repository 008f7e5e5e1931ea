/*
 * Polls a condition on the calling thread while running its events, so work queued there can make
 * the condition true.
 */
#include "support/qt/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

namespace quorvane::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents leaves deferred deletions alone, so objects given to deleteLater need this
        // explicit pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition()) {
            QThread::msleep(1);
        }
    }
    return true;
}

}  // namespace quorvane::testing
