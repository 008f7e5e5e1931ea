#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "core/session_controller.h"
#include "engine/messenger/binary_messenger.h"
#include "features/home/home_shell.h"
#include "scripted_tunnel_host.h"
#include "styles/app_theme.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "ui_test_support.h"
#include "widgets/snack_overlay.h"

namespace quorvane::testing {

// A preferences store whose reads of one key can be held, to keep a user's stored connection
// state loading while the session changes.
class GatedPreferencesStore : public platform::PreferencesStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        while (key == heldKey && holding) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        auto pending = inner->read(std::move(key));
        co_return co_await std::move(pending);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        auto pending = inner->write(std::move(key), std::move(value));
        co_await std::move(pending);
    }
    QCoro::Task<void> remove(QString key) override {
        auto pending = inner->remove(std::move(key));
        co_await std::move(pending);
    }

    std::shared_ptr<InMemoryPreferencesStore> inner = std::make_shared<InMemoryPreferencesStore>();
    QString heldKey = QStringLiteral("quorvane.connection-state");
    bool holding = false;
};

// A signed-in session controller on the scripted account service, a scripted host on the
// tunnel channel, and a window that holds the home shell at the window's size.
class HomeShellHarness {
public:
    HomeShellHarness() {
        host.scriptSuccess("prepare", core::testing::preparationReply(true));
        host.scriptSuccess("status", core::testing::idleReply());
        window.resize(430, 860);
        ui::applyAppTheme(&window, ui::appTheme());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackOverlay(&window);
    }

    ~HomeShellHarness() {
        delete shell;
        fixture.controller->dispose();
    }

    void signIn() {
        waitForTask(
            fixture.controller->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
    }

    void open() {
        ui::home::HomeShellOptions options;
        options.messenger = &messenger;
        options.store = store;
        shell = new ui::HomeShell(*fixture.controller, *snacks, options);
        window.layout()->addWidget(shell);
        snacks->raise();
        window.show();
    }

    // Waits until nothing is running: no refresh, no registration, no connection work, every
    // host call answered, and the pages the shell builds after its first one are there.
    bool settled() {
        return waitUntil([this] {
            const auto& session = *fixture.controller;
            const auto& connection = shell->connectionController();
            return !session.isRefreshing() && !session.isAuthenticating() &&
                   !session.isTestingNodes() && !shell->isRegisteringDevice() &&
                   shell->fingerprintReady() && !connection.isBusy() && !connection.isRestoring() &&
                   shell->allPagesBuilt();
        });
    }

    QString fingerprint() const {
        return store->inner->values.value(QStringLiteral("quorvane.installation_fingerprint"));
    }

    QList<RecordedRequest> registrations() const {
        return fixture.service.requestsTo("/devices/register");
    }

    ControllerFixture fixture;
    messenger::BinaryMessenger messenger;
    core::testing::ScriptedTunnelHost host{&messenger};
    std::shared_ptr<GatedPreferencesStore> store = std::make_shared<GatedPreferencesStore>();
    QWidget window;
    ui::SnackOverlay* snacks = nullptr;
    ui::HomeShell* shell = nullptr;
};

}  // namespace quorvane::testing
