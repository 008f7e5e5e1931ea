#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "core/session_controller.h"
#include "engine/messenger/binary_messenger.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/devices/devices_screen.h"
#include "features/shell/home_shell.h"
#include "scripted_tunnel_host.h"
#include "styles/app_theme.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "ui_test_support.h"
#include "widgets/snack_overlay.h"
#include "widgets/text_field.h"

namespace quorvane::testing {

// A preferences store whose reads of one key can be held, to keep a user's stored connection
// state loading while the session changes.
class GatedPreferencesStore : public platform::PreferencesStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!failingKey.isEmpty() && key == failingKey) {
            throw platform::PreferencesError("read failed");
        }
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
    // Reads of this key fail, as a damaged store's would.
    QString failingKey;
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

    // A dashboard refresh run to its end, and everything it set off settled.
    void refresh() {
        waitForTask(fixture.controller->refreshDashboard());
        ASSERT_TRUE(settled());
    }

    // Signed in, the shell open and settled, showing the page at `index`.
    void openOn(int index) {
        signIn();
        open();
        ASSERT_TRUE(settled());
        shell->selectDestination(index);
    }

    // Signed in, on the user's own tab. Choosing that tab asks the host again; those answers
    // are part of opening it.
    void openMine() {
        signIn();
        open();
        ASSERT_TRUE(settled());
        const int prepares = host.count("prepare");
        const int statuses = host.count("status");
        shell->selectDestination(3);
        ASSERT_TRUE(waitUntil(
            [&] { return host.count("prepare") > prepares && host.count("status") > statuses; }));
        ASSERT_TRUE(settled());
    }

    // The window as it is once laid out and still, saved for a person to look at.
    void saveWindow(const QString& name) {
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([this] {
            const auto* connect = shell->connectScreen();
            const auto* devices = shell->devicesScreen();
            return !snacks->isAnimating() &&
                   (connect == nullptr || !connect->connectButton()->isAnimating()) &&
                   (devices == nullptr || !devices->nameField()->isAnimating());
        }));
        const QImage image(saveScreenshot(&window, name));
        ASSERT_EQ(image.size(), QSize(430, 860));
    }

    // The window with `area` at its top, then scrolled to its end ("-end").
    void saveScrolled(QScrollArea* area, const QString& name) {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->minimum());
        saveWindow(name);
        bar->setValue(bar->maximum());
        saveWindow(name + "-end");
        bar->setValue(bar->minimum());
    }

    // Waits until nothing is running: no refresh, no registration, no connection work, every
    // host call answered.
    bool settled() {
        return waitUntil([this] {
            const auto& session = *fixture.controller;
            const auto& connection = shell->connectionController();
            return !session.isRefreshing() && !session.isAuthenticating() &&
                   !session.isTestingNodes() && !shell->isRegisteringDevice() &&
                   shell->fingerprintReady() && !connection.isBusy() && !connection.isRestoring();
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
