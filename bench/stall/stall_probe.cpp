// The longest stall of the user-interface thread while the real application does what a user
// does most: signing in and refreshing a dashboard of 200 nodes, connecting and disconnecting,
// scrolling the node list, and, when a release artifact is given, downloading and verifying it
// with the release downloader while the window stays open. Everything is real but the window's
// host: the application root talks to the reference account service given on the command line,
// and the tunnel channel is answered by the TunnelHost on its platform thread with the stand-in
// core, the libcurl probe to a local page and GNOME proxy settings in a temporary key file.
// Prints, as "key value" lines, the longest stall of each phase in ms, then every stall past
// 50 ms with when it ended:
//
//     quorvane_stall_probe BASE_URL EMAIL PASSWORD [DOWNLOAD_URL SIZE SHA256 DESTINATION]
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app.h"
#include "backend_harness.h"
#include "core/api_client.h"
#include "core/release_downloader.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "engine/messenger/binary_messenger.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/shell/home_shell.h"
#include "features/shell/pull_to_refresh.h"
#include "host/tunnel_host.h"
#include "stall/latency_probe.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

int fail(const char* what) {
    std::fprintf(stderr, "stall probe: %s\n", what);
    return 1;
}

// Lets the event loop run for a while, as a user looking at the screen would.
void idle(std::chrono::milliseconds time) {
    testing::waitUntil([] { return false; }, time);
}

}  // namespace

int main(int argc, char** argv) {
    // GLib's key-file settings store reloads its file from the main context; with Qt driving that
    // context a reload can race with the platform thread's writes (see the backend tests).
    qputenv("QT_NO_GLIB", "1");
    QApplication application(argc, argv);
    if (argc != 4 && argc != 8) {
        return fail(
            "usage: quorvane_stall_probe BASE_URL EMAIL PASSWORD "
            "[DOWNLOAD_URL SIZE SHA256 DESTINATION]");
    }
    const QString baseUrl = QString::fromUtf8(argv[1]);
    const QString email = QString::fromUtf8(argv[2]);
    const QString password = QString::fromUtf8(argv[3]);

    // The host side, as the host program sets it up.
    auto harness = testing::MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    messenger::BinaryMessenger messenger;
    host::TunnelHost host(harness->makePlatform(installation, harness->probeTargetUrl(), port));
    host.clearStaleProxy();
    host.serve(messenger);

    // The application root in a window of the host's size.
    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    ui::QuorvaneAppOptions options;
    options.messenger = &messenger;
    options.preferencesStore = store;
    options.createSessionController = [&] {
        core::SessionControllerOptions session;
        session.apiClient = std::make_shared<core::ApiClient>(baseUrl);
        session.storage = std::make_shared<core::SessionStorage>(
            std::make_shared<core::PreferencesSessionStorageBackend>(store),
            std::make_shared<testing::FakeDataProtection>());
        return std::make_unique<core::SessionController>(session);
    };
    QWidget window;
    window.resize(430, 860);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new ui::QuorvaneApp(options);
    layout->addWidget(root);
    window.show();

    bench::LatencyProbe probe;
    probe.start();
    if (!testing::waitUntil([&] { return root->currentScreen() == ui::RootScreen::SignIn; }, 30s)) {
        return fail("the sign-in screen did not show");
    }
    idle(300ms);

    // Signing in, the first dashboard, the device registration, and two refreshes of everything.
    probe.beginPhase(QStringLiteral("signin"));
    core::SessionController& controller = root->sessionController();
    testing::startTask(controller.login(email, password));
    if (!testing::waitUntil([&] { return root->currentScreen() == ui::RootScreen::Home; }, 30s)) {
        return fail("signing in did not reach the home screen");
    }
    auto* shell = qobject_cast<ui::HomeShell*>(root->currentScreenWidget());
    if (shell == nullptr) {
        return fail("the home screen is not the home shell");
    }
    if (!testing::waitUntil([&] { return shell->isCurrentDeviceRegistered(); }, 30s)) {
        return fail("this installation did not get a seat");
    }
    testing::waitUntil([&] { return !shell->isRegisteringDevice(); }, 10s);
    for (int i = 0; i < 2; ++i) {
        testing::waitForTask(shell->refreshAll(), 30s);
    }
    const int nodeCount =
        controller.dashboard() ? static_cast<int>(controller.dashboard()->nodes.size()) : 0;
    idle(300ms);
    const qint64 signIn = probe.longestStallMs();

    // Connecting and disconnecting with the round button.
    probe.beginPhase(QStringLiteral("connect"));
    ui::connect::ConnectButton* button = shell->connectScreen()->connectButton();
    if (!testing::waitUntil([&] { return button->text() == "立即连接" && button->isInteractive(); },
                            20s)) {
        return fail("the connect button did not become ready");
    }
    QTest::mouseClick(button, Qt::LeftButton);
    if (!testing::waitUntil([&] { return button->text() == "断开连接"; }, 30s)) {
        return fail("connecting did not finish");
    }
    idle(300ms);
    QTest::mouseClick(button, Qt::LeftButton);
    if (!testing::waitUntil([&] { return button->text() == "立即连接"; }, 30s)) {
        return fail("disconnecting did not finish");
    }
    idle(300ms);
    const qint64 connect = probe.longestStallMs();

    // Opening the locations page and scrolling its node list down and up again, a wheel step
    // every frame.
    probe.beginPhase(QStringLiteral("scroll"));
    shell->selectDestination(1);
    idle(300ms);
    ui::home::PullToRefresh* area = shell->pageArea(1);
    QScrollBar* bar = area->verticalScrollBar();
    const int step = 120;
    bool down = true;
    bool done = false;
    QTimer wheel;
    wheel.setInterval(16);
    QObject::connect(&wheel, &QTimer::timeout, [&] {
        if (down) {
            bar->setValue(bar->value() + step);
            down = bar->value() < bar->maximum();
        } else {
            bar->setValue(bar->value() - step);
            done = bar->value() <= bar->minimum();
        }
    });
    wheel.start();
    testing::waitUntil([&] { return done; }, 60s);
    wheel.stop();
    const int scrolledPixels = bar->maximum();
    idle(300ms);
    const qint64 scroll = probe.longestStallMs();

    // A release download on the same thread as the window, as the update card runs it: the
    // transfer, the writes to disk and the check of its digest.
    qint64 download = -1;
    if (argc == 8) {
        core::ReleaseChannel channel;
        channel.platform = QStringLiteral("windows");
        channel.sizeBytes = QByteArray(argv[5]).toLongLong();
        channel.sha256 = QString::fromLatin1(argv[6]);
        const QString destination = QString::fromUtf8(argv[7]);
        probe.beginPhase(QStringLiteral("download"));
        core::ReleaseDownloader downloader;
        std::int64_t received = 0;
        auto task = downloader.downloadAndVerify(
            channel, destination,
            [&](const core::ReleaseDownloadProgress& progress) {
                received = progress.receivedBytes;
            },
            QUrl(QString::fromUtf8(argv[4])));
        bool verified = false;
        bool finished = false;
        [](auto task, bool& verified, bool& finished) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                verified = true;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "stall probe: the download failed: %s\n", error.what());
            }
            finished = true;
        }(std::move(task), verified, finished);
        testing::waitUntil([&] { return finished; }, 600s);
        if (!verified) {
            return fail("the download did not finish with a verified file");
        }
        idle(300ms);
        download = probe.longestStallMs();
        QFile::remove(destination);
        std::printf("download_bytes %lld\n", static_cast<long long>(received));
    }

    std::printf(
        "nodes %d\nscroll_height_px %d\nstall_signin_ms %lld\nstall_connect_ms %lld\n"
        "stall_scroll_ms %lld\n",
        nodeCount, scrolledPixels, static_cast<long long>(signIn), static_cast<long long>(connect),
        static_cast<long long>(scroll));
    if (download >= 0) {
        std::printf("stall_download_ms %lld\n", static_cast<long long>(download));
    }
    for (const auto& stall : probe.stalls()) {
        std::printf("stall %s at %lld ms: %lld ms (monotonic %lld ms)\n",
                    stall.phase.toUtf8().constData(), static_cast<long long>(stall.endedAtMs),
                    static_cast<long long>(stall.lengthMs),
                    static_cast<long long>(stall.monotonicEndMs));
    }
    std::fflush(stdout);

    delete root;
    host.shutDown();
    return 0;
}
