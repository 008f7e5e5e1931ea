// The real application for the tray test on a real notification area, loaded by the real host
// program: signed in on the reference account service whose address and demo account it is
// given, with the tunnel channel answered by a scripted tunnel (a connect succeeds at once; the
// real tunnel's road is the home road test's). It writes what its tray shows to a file, so the
// test, which acts only through the X server like a user, can wait for it.
//
// Environment: QUORVANE_TEST_API_BASE_URL, QUORVANE_TEST_EMAIL, QUORVANE_TEST_PASSWORD,
// QUORVANE_TEST_CA (a CA certificate to trust), QUORVANE_TEST_TRAY_STATE (the state file),
// QUORVANE_TEST_TUNNEL_LOG (one line per tunnel call).
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

#include "app.h"
#include "core/api_client.h"
#include "core/session_controller.h"
#include "engine/loader/app_entry.h"
#include "features/tray/tray_icon.h"
#include "scripted_tunnel_host.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;
using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;

void appendLine(const QString& path, const QString& line) {
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(line.toUtf8() + '\n');
    }
}

QString rectText(const QRect& rect) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// The tunnel as a scripted host answers it.
void answerTunnel(messenger::BinaryMessenger* messenger, QObject* context) {
    auto connected = std::make_shared<bool>(false);
    const QString log = qEnvironmentVariable("QUORVANE_TEST_TUNNEL_LOG");
    messenger::MethodChannel(messenger, QStringLiteral("quorvane/tunnel"))
        .setMethodCallHandler(
            [connected, log](const MethodCall& call) {
                appendLine(log, QString::fromStdString(call.method));
                if (call.method == "prepare") {
                    return MethodResponse::success(core::testing::preparationReply(true));
                }
                if (call.method == "status") {
                    return MethodResponse::success(*connected ? core::testing::activeStatusReply()
                                                              : core::testing::idleReply());
                }
                if (call.method == "connect") {
                    *connected = true;
                    return MethodResponse::success(core::testing::connectedReply("n1"));
                }
                if (call.method == "disconnect") {
                    *connected = false;
                    return MethodResponse::success(core::testing::idleReply());
                }
                return MethodResponse::notImplemented();
            },
            context);
}

// Writes what the tray and the window show whenever it changes.
void reportTray(ui::QuorvaneApp* app) {
    const QString path = qEnvironmentVariable("QUORVANE_TEST_TRAY_STATE");
    auto last = std::make_shared<QString>();
    auto* timer = new QTimer(app);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, app, [app, path, last] {
        ui::tray::TrayIcon& tray = app->tray();
        QStringList lines;
        lines << QStringLiteral("tooltip=") + tray.toolTip();
        lines << QStringLiteral("look=") +
                     (tray.look() == ui::tray::TrayLook::Connected ? "connected" : "idle");
        lines << QStringLiteral("toggle=") + tray.toggleAction()->text();
        lines << QStringLiteral("toggleEnabled=") + (tray.toggleAction()->isEnabled() ? "1" : "0");
        lines << QStringLiteral("hints=") + QString::number(tray.hintsShown());
        lines << QStringLiteral("notices=") + tray.noticesShown().join(QStringLiteral(" | "));
        if (QSystemTrayIcon* icon = tray.systemIcon()) {
            lines << QStringLiteral("icon=") + rectText(icon->geometry());
        }
        QMenu* menu = tray.menu();
        lines << QStringLiteral("menu=") + (menu->isVisible() ? "shown" : "hidden");
        if (menu->isVisible()) {
            for (QAction* action : menu->actions()) {
                if (!action->text().isEmpty() && action->isVisible()) {
                    const QRect item = menu->actionGeometry(action);
                    lines << QStringLiteral("item ") + action->text() + "=" +
                                 rectText(QRect(menu->mapToGlobal(item.topLeft()), item.size()));
                }
            }
        }
        lines << QStringLiteral("window=") + QString::number(app->window()->winId());
        const QString text = lines.join('\n') + '\n';
        if (text == *last) {
            return;
        }
        *last = text;
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    });
    timer->start();
}

}  // namespace

extern "C" Q_DECL_EXPORT QWidget* quorvane_app_main(
    const quorvane::loader::AppEntryContext* context) {
    if (context == nullptr || context->version != loader::kAppEntryVersion) {
        return nullptr;
    }
    ui::registerPlatformImplementations();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("QUORVANE_TEST_CA")));
    QSslConfiguration::setDefaultConfiguration(tls);

    ui::QuorvaneAppOptions options;
    options.lifecycle = context->lifecycle;
    options.messenger = context->messenger;
    options.createSessionController = [] {
        core::SessionControllerOptions session;
        session.apiClient = std::make_shared<core::ApiClient>(
            qEnvironmentVariable("QUORVANE_TEST_API_BASE_URL"), 10s, 10s, 10s);
        return std::make_unique<core::SessionController>(std::move(session));
    };
    auto* app = new ui::QuorvaneApp(std::move(options));
    answerTunnel(context->messenger, app);

    // Signs in once, when the stored sign-in turned out to be none.
    QPointer<ui::QuorvaneApp> guard(app);
    auto tried = std::make_shared<bool>(false);
    QObject::connect(
        app, &ui::QuorvaneApp::screenChanged, app, [guard, tried](ui::RootScreen screen) {
            if (screen != ui::RootScreen::SignIn || *tried || !guard) {
                return;
            }
            *tried = true;
            (void)guard->sessionController().login(qEnvironmentVariable("QUORVANE_TEST_EMAIL"),
                                                   qEnvironmentVariable("QUORVANE_TEST_PASSWORD"));
        });
    reportTray(app);
    return app;
}
