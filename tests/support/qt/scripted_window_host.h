#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "engine/codec/standard_method_codec.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::testing {

// The host window's side of its channels, on the real messenger and codec: it records the
// application's calls ("configure hideOnClose=true", "show", "quit") and can tell the
// application that it hid the window.
class ScriptedWindowHost {
public:
    explicit ScriptedWindowHost(messenger::BinaryMessenger* messenger)
        : _calls(messenger, QStringLiteral("quorvane/window")),
          _events(messenger, QStringLiteral("quorvane/window-events")) {
        _calls.setMethodCallHandler([this](const codec::MethodCall& call) {
            QString entry = QString::fromStdString(call.method);
            if (const auto* arguments = call.arguments.getIf<codec::EncodableMap>()) {
                const auto it = arguments->find(codec::EncodableValue("hideOnClose"));
                if (it != arguments->end()) {
                    hideOnClose = it->second == codec::EncodableValue(true);
                    entry += hideOnClose ? " hideOnClose=true" : " hideOnClose=false";
                }
            }
            calls.append(entry);
            return codec::MethodResponse::success();
        });
    }
    ~ScriptedWindowHost() { _calls.setMethodCallHandler({}); }

    // As the host does when its window was closed while it hides on close.
    QCoro::Task<void> hideToTray() {
        co_await _events.invokeMethod(QStringLiteral("hiddenToTray"));
    }

    int count(const QString& method) const {
        int n = 0;
        for (const QString& call : calls) {
            n += call.section(' ', 0, 0) == method ? 1 : 0;
        }
        return n;
    }

    QStringList calls;
    bool hideOnClose = false;

private:
    messenger::MethodChannel _calls;
    messenger::MethodChannel _events;
};

}  // namespace quorvane::testing
