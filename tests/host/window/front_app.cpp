// An application library that logs what it hears of its window, one line per change, to the
// file named by QUORVANE_TEST_LIFECYCLE_LOG, and minimises its window once it is first active:
// a later start of the program must bring it back.
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "engine/loader/app_entry.h"
#include "engine/loader/app_lifecycle.h"

extern "C" Q_DECL_EXPORT QWidget* quorvane_app_main(
    const quorvane::loader::AppEntryContext* context) {
    auto* root = new QWidget();
    const QString log = qEnvironmentVariable("QUORVANE_TEST_LIFECYCLE_LOG");
    QPointer<QWidget> guarded(root);
    QObject::connect(
        context->lifecycle, &quorvane::loader::AppLifecycle::stateChanged, root,
        [log, guarded](quorvane::loader::AppLifecycleState state) {
            QFile file(log);
            if (file.open(QIODevice::Append)) {
                file.write(QByteArray(quorvane::loader::lifecycleStateName(state)) + "\n");
            }
            if (state == quorvane::loader::AppLifecycleState::Active && guarded) {
                QTimer::singleShot(0, guarded, [guarded] { guarded->window()->showMinimized(); });
            }
        });
    return root;
}
