// An application library that asks the tunnel whether it is ready while its entry runs, as a
// real application may, and names its root widget after how that call ended.
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "engine/loader/app_entry.h"
#include "engine/messenger/method_channel.h"

namespace {

QCoro::Task<void> AskWhetherReady(quorvane::messenger::BinaryMessenger* messenger,
                                  QPointer<QWidget> root) {
    const quorvane::messenger::MethodChannel channel(messenger, QStringLiteral("quorvane/tunnel"));
    QString outcome;
    try {
        const auto reply = co_await channel.invokeMethod(QStringLiteral("prepare"));
        outcome = reply.map() != nullptr ? QStringLiteral("answered") : QStringLiteral("no map");
    } catch (const quorvane::messenger::MissingPluginException&) {
        outcome = QStringLiteral("no handler");
    } catch (...) {
        outcome = QStringLiteral("failed");
    }
    if (root) {
        root->setObjectName(outcome);
    }
}

}  // namespace

extern "C" Q_DECL_EXPORT QWidget* quorvane_app_main(
    const quorvane::loader::AppEntryContext* context) {
    auto* root = new QWidget();
    AskWhetherReady(context->messenger, root);
    return root;
}
