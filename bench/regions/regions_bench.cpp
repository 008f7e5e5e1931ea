// The regions page with every region the reference account service lists (a thousand in a full
// run): the longest stall of the user-interface thread while the page is opened, while a search
// is typed and erased again key by key, and while the page is scrolled to its end a wheel step
// every frame. The application root runs in a window of the host's size and signs in; the page
// is opened once, as a user opens it once a start, so a run is one process: scripts/bench runs
// it several times and takes the median. Prints, as "key value" lines, the longest stall of each
// phase in ms, then every stall past 16 ms with its phase and when it ended:
//
//     quorvane_regions_bench BASE_URL EMAIL PASSWORD
//     -> regions, scroll_height_px, stall_open_ms, stall_search_ms, stall_scroll_ms, and
//        cpu_open_ms, cpu_search_ms, cpu_scroll_ms: the thread's processor time within each
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app.h"
#include "core/api_client.h"
#include "core/connection_controller.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "features/locations/locations_screen.h"
#include "features/shell/home_shell.h"
#include "features/shell/pull_to_refresh.h"
#include "stall/latency_probe.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "widgets/text_field.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

// A frame at 60 Hz: a stall longer than this is a frame the user saw missing.
constexpr qint64 kFrameMs = 16;
// Typed a key at a time: "123" narrows a thousand regions to a few, the erasing brings them all
// back.
constexpr const char* kQuery = "123";

int fail(const char* what) {
    std::fprintf(stderr, "regions bench: %s\n", what);
    return 1;
}

// Lets the event loop run for a while, as a user looking at the screen would.
void idle(std::chrono::milliseconds time) {
    testing::waitUntil([] { return false; }, time);
}

struct RunFigures {
    qint64 open = 0;
    qint64 search = 0;
    qint64 scroll = 0;
    // The thread's processor time within each of those stalls.
    double openCpu = 0;
    double searchCpu = 0;
    double scrollCpu = 0;
    int regions = 0;
    int scrolledPixels = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        return fail("usage: quorvane_regions_bench BASE_URL EMAIL PASSWORD");
    }
    const QString baseUrl = QString::fromUtf8(argv[1]);
    const QString email = QString::fromUtf8(argv[2]);
    const QString password = QString::fromUtf8(argv[3]);

    auto api = std::make_shared<core::ApiClient>(baseUrl);
    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    auto protection = std::make_shared<testing::FakeDataProtection>();
    bench::LatencyProbe probe(5, kFrameMs);
    probe.start();

    // The root from its sign-in through the three phases; a text when it went wrong.
    auto runOnce = [&](RunFigures* figures) -> const char* {
        ui::QuorvaneAppOptions options;
        options.preferencesStore = store;
        options.createSessionController = [&] {
            core::SessionControllerOptions session;
            session.apiClient = api;
            session.storage = std::make_shared<core::SessionStorage>(
                std::make_shared<core::PreferencesSessionStorageBackend>(store), protection);
            return std::make_unique<core::SessionController>(session);
        };
        QWidget window;
        window.resize(430, 860);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* root = new ui::QuorvaneApp(options);
        layout->addWidget(root);
        window.show();
        const std::unique_ptr<ui::QuorvaneApp> owner(root);

        const auto screen = [&] { return root->currentScreen(); };
        if (!testing::waitUntil(
                [&] {
                    return screen() == ui::RootScreen::SignIn || screen() == ui::RootScreen::Home;
                },
                30s)) {
            return "neither the sign-in nor the home screen showed";
        }
        if (screen() == ui::RootScreen::SignIn) {
            testing::startTask(root->sessionController().login(email, password));
        }
        if (!testing::waitUntil([&] { return screen() == ui::RootScreen::Home; }, 30s)) {
            return "signing in did not reach the home screen";
        }
        auto* shell = qobject_cast<ui::HomeShell*>(root->currentScreenWidget());
        if (shell == nullptr) {
            return "the home screen is not the home shell";
        }
        const auto& dashboard = root->sessionController().dashboard();
        // Signed in, every region known to the connection and this installation's seat taken:
        // the page opens on a quiet client.
        if (!testing::waitUntil(
                [&] {
                    return dashboard.has_value() && !dashboard->nodes.isEmpty() &&
                           shell->connectionController().nodes().size() ==
                               dashboard->nodes.size() &&
                           shell->isCurrentDeviceRegistered() && !shell->isRegisteringDevice();
                },
                30s)) {
            return "the home page did not settle with every region and a seat";
        }
        idle(500ms);
        figures->regions = static_cast<int>(shell->connectionController().nodes().size());

        probe.beginPhase(QStringLiteral("open"));
        shell->selectDestination(1);
        ui::locations::LocationsScreen* page = shell->locationsScreen();
        idle(500ms);
        figures->open = probe.longestStallMs();
        figures->openCpu = probe.longestStallCpuMs();
        probe.beginPhase(QString());
        if (page->regionList()->regionModel()->rowCount() != figures->regions) {
            return "the opened page does not list every region";
        }

        QLineEdit* search = page->filterBar()->searchField()->editor();
        search->setFocus(Qt::OtherFocusReason);
        idle(200ms);
        probe.beginPhase(QStringLiteral("search"));
        const QByteArray query(kQuery);
        for (const char key : query) {
            QTest::keyClick(search, key);
            idle(150ms);
        }
        for (qsizetype i = 0; i < query.size(); ++i) {
            QTest::keyClick(search, Qt::Key_Backspace);
            idle(150ms);
        }
        idle(300ms);
        figures->search = probe.longestStallMs();
        figures->searchCpu = probe.longestStallCpuMs();
        probe.beginPhase(QString());
        if (!search->text().isEmpty() ||
            page->regionList()->regionModel()->rowCount() != figures->regions) {
            return "erasing the search did not bring every region back";
        }

        probe.beginPhase(QStringLiteral("scroll"));
        QScrollBar* bar = shell->pageArea(1)->verticalScrollBar();
        bool done = false;
        QTimer wheel;
        wheel.setInterval(16);
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            bar->setValue(bar->value() + 120);
            done = bar->value() >= bar->maximum();
        });
        wheel.start();
        if (!testing::waitUntil([&] { return done; }, 300s)) {
            return "scrolling did not reach the end of the page";
        }
        wheel.stop();
        idle(300ms);
        figures->scroll = probe.longestStallMs();
        figures->scrollCpu = probe.longestStallCpuMs();
        probe.beginPhase(QString());
        figures->scrolledPixels = bar->maximum();
        return nullptr;
    };

    RunFigures figures;
    if (const char* failure = runOnce(&figures)) {
        return fail(failure);
    }
    std::printf(
        "regions %d\nscroll_height_px %d\nstall_open_ms %lld\nstall_search_ms %lld\n"
        "stall_scroll_ms %lld\ncpu_open_ms %.1f\ncpu_search_ms %.1f\ncpu_scroll_ms %.1f\n",
        figures.regions, figures.scrolledPixels, static_cast<long long>(figures.open),
        static_cast<long long>(figures.search), static_cast<long long>(figures.scroll),
        figures.openCpu, figures.searchCpu, figures.scrollCpu);
    for (const auto& stall : probe.stalls()) {
        if (stall.phase.isEmpty()) {
            continue;
        }
        std::printf(
            "stall %s at %lld ms: %lld ms, %.1f ms of it on the processor (monotonic %lld ms)\n",
            stall.phase.toUtf8().constData(), static_cast<long long>(stall.endedAtMs),
            static_cast<long long>(stall.lengthMs), stall.cpuMs,
            static_cast<long long>(stall.monotonicEndMs));
    }
    std::fflush(stdout);
    return 0;
}
