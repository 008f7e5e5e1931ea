// A restored sign-in, from the start of the restore to the connect page painted with all its
// regions, against the slowest of the dashboard's seven calls made alone. The application root
// runs in a window of the host's size against the reference account service given on the
// command line, with the sign-in stored in memory; one unmeasured start first registers this
// installation. Each run times the seven calls one by one and then a fresh root's restore, so
// the noise of a shared machine falls on both alike. Prints medians as "key value" lines:
//
//     quorvane_restore_bench BASE_URL EMAIL PASSWORD RUNS
//     -> restore_ms, slowest_ms, manifest_ms, nodes
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app.h"
#include "core/api_client.h"
#include "core/connection_controller.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "features/connect/connect_screen.h"
#include "features/shell/home_shell.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

int fail(const char* what) {
    std::fprintf(stderr, "restore bench: %s\n", what);
    return 1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Call>
double timed(Call call) {
    QElapsedTimer clock;
    clock.start();
    testing::waitForTask(call(), 30s);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// When the restore of a root begins, and when its connect page has been painted holding every
// region: the first paint of that page once the connection controller has the dashboard's
// nodes, taken when the frame is done.
class RestoreWatch : public QObject {
public:
    explicit RestoreWatch(ui::QuorvaneApp& root) : _root(root) {
        _clock.start();
        connect(&root.sessionController(), &core::SessionController::changed, this, [this] {
            if (_startedNs < 0 && _root.sessionController().isBootstrapping()) {
                _startedNs = _clock.nsecsElapsed();
            }
        });
        qApp->installEventFilter(this);
    }
    ~RestoreWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _paintedNs >= 0 || _startedNs < 0) {
            return false;
        }
        auto* shell = qobject_cast<ui::HomeShell*>(_root.currentScreenWidget());
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto& dashboard = _root.sessionController().dashboard();
        if (shell == nullptr || widget == nullptr || !dashboard.has_value() ||
            dashboard->nodes.isEmpty() ||
            shell->connectionController().nodes().size() != dashboard->nodes.size()) {
            return false;
        }
        QWidget* page = shell->connectScreen();
        if (widget != page && !page->isAncestorOf(widget)) {
            return false;
        }
        nodes = static_cast<int>(dashboard->nodes.size());
        QMetaObject::invokeMethod(
            this, [this] { _paintedNs = _clock.nsecsElapsed(); }, Qt::QueuedConnection);
        _paintedNs = -2;
        return false;
    }

    bool done() const { return _paintedNs >= 0; }
    double milliseconds() const { return static_cast<double>(_paintedNs - _startedNs) / 1e6; }
    int nodes = 0;

private:
    ui::QuorvaneApp& _root;
    QElapsedTimer _clock;
    qint64 _startedNs = -1;
    qint64 _paintedNs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 5) {
        return fail("usage: quorvane_restore_bench BASE_URL EMAIL PASSWORD RUNS");
    }
    const QString baseUrl = QString::fromUtf8(argv[1]);
    const int runs = std::max(1, QByteArray(argv[4]).toInt());
    auto api = std::make_shared<core::ApiClient>(baseUrl);
    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    auto protection = std::make_shared<testing::FakeDataProtection>();
    auto makeController = [&] {
        core::SessionControllerOptions session;
        session.apiClient = api;
        session.storage = std::make_shared<core::SessionStorage>(
            std::make_shared<core::PreferencesSessionStorageBackend>(store), protection);
        return std::make_unique<core::SessionController>(session);
    };

    // Signed in once; every root after this restores that sign-in.
    core::AuthSession session;
    {
        auto controller = makeController();
        testing::waitForTask(
            controller->login(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])), 30s);
        if (!controller->session().has_value()) {
            return fail("signing in failed");
        }
        session = *controller->session();
        controller->dispose();
    }

    // One root from its restore to its painted connect page; false when it never gets there.
    auto restoreOnce = [&](double* milliseconds, int* nodes) {
        ui::QuorvaneAppOptions options;
        options.preferencesStore = store;
        options.createSessionController = makeController;
        QWidget window;
        window.resize(430, 860);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* root = new ui::QuorvaneApp(options);
        layout->addWidget(root);
        RestoreWatch watch(*root);
        window.show();
        if (!testing::waitUntil([&] { return watch.done(); }, 60s)) {
            return false;
        }
        *milliseconds = watch.milliseconds();
        *nodes = watch.nodes;
        // The installation's seat, so the next root finds it registered.
        auto* shell = qobject_cast<ui::HomeShell*>(root->currentScreenWidget());
        testing::waitUntil(
            [&] { return shell->isCurrentDeviceRegistered() && !shell->isRegisteringDevice(); },
            20s);
        delete root;
        return true;
    };

    double unused = 0;
    int nodes = 0;
    if (!restoreOnce(&unused, &nodes)) {
        return fail("the first restore did not reach a painted connect page");
    }
    std::vector<double> restores;
    std::vector<double> slowest;
    std::vector<double> manifests;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> calls{timed([&] { return api->me(session); }),
                                        timed([&] { return api->subscription(session); }),
                                        timed([&] { return api->devices(session); }),
                                        timed([&] { return api->plans(); }),
                                        timed([&] { return api->nodes(session); }),
                                        timed([&] { return api->announcements(session); }),
                                        timed([&] { return api->recommendedNode(session); })};
        slowest.push_back(*std::max_element(calls.begin(), calls.end()));
        manifests.push_back(timed([&] { return api->releases(session); }));
        double restore = 0;
        if (!restoreOnce(&restore, &nodes)) {
            return fail("a restore did not reach a painted connect page");
        }
        restores.push_back(restore);
    }
    std::printf("restore_ms %.1f\nslowest_ms %.1f\nmanifest_ms %.1f\nnodes %d\n", median(restores),
                median(slowest), median(manifests), nodes);
    return 0;
}
