// A dashboard refresh (seven calls at once) against the slowest of its calls made alone, over
// loopback, with every route answering after its own delay between 50 and 300 ms. The refresh
// runs through the real SessionController and ApiClient; the server is the test suite's
// ScriptedHttpServer. Prints, as "key value" lines:
//
//     refresh_ms <median>   slowest_ms <median>   ratio <refresh / slowest>   runs <n>
//
//     quorvane_refresh_bench [RUNS]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/api_client.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "support/dashboard_json.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

struct Route {
    QByteArray path;
    std::chrono::milliseconds delay;
    bench::Json body;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Work>
double timed(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // The slowest route is the biggest answer too, as the node list of a large account is.
    const std::vector<Route> routes = {
        {"/api/me", 120ms, bench::UserJson()},
        {"/api/subscription", 80ms, bench::SubscriptionJson()},
        {"/api/devices", 50ms, bench::DevicesJson(50)},
        {"/api/plans", 150ms, bench::PlansJson()},
        {"/api/nodes", 300ms, bench::NodesJson(200)},
        {"/api/announcements", 200ms, bench::AnnouncementsJson(20)},
        {"/api/nodes/recommended", 100ms,
         bench::Json{{"node", bench::NodeJson(0)}, {"assignmentToken", "token-1"}}},
    };
    ScriptedHttpServer server;
    for (const Route& route : routes) {
        server.on("GET", route.path, ScriptedResponse::json(200, route.body).delayed(route.delay));
    }
    server.on("POST", "/api/auth/login",
              ScriptedResponse::json(200, bench::Json{{"accessToken", "A1"},
                                                      {"refreshToken", "R1"},
                                                      {"user", bench::UserJson()}}));
    server.on("GET", "/api/announcements/stream", ScriptedResponse::eventStream());

    auto apiClient = std::make_shared<core::ApiClient>(server.url(QStringLiteral("/api")));
    core::SessionControllerOptions options;
    options.apiClient = apiClient;
    options.storage = std::make_shared<core::SessionStorage>(
        std::make_shared<core::PreferencesSessionStorageBackend>(
            std::make_shared<testing::InMemoryPreferencesStore>()),
        std::make_shared<testing::FakeDataProtection>());
    core::SessionController controller(options);
    testing::waitForTask(
        controller.login(QStringLiteral("demo@quorvane.local"), QStringLiteral("password")), 30s);
    if (!controller.dashboard()) {
        std::fprintf(stderr, "refresh bench: signing in failed: %s\n",
                     controller.errorMessage().value_or(QString()).toUtf8().constData());
        return 1;
    }
    const core::AuthSession session = *controller.session();

    // One unmeasured round, so neither side pays for first-time work (connections, caches).
    testing::waitForTask(apiClient->nodes(session), 30s);
    testing::waitForTask(controller.refreshDashboard(), 30s);

    std::vector<double> refreshes;
    std::vector<double> slowest;
    for (int run = 0; run < runs; ++run) {
        slowest.push_back(timed([&] { testing::waitForTask(apiClient->nodes(session), 30s); }));
        refreshes.push_back(
            timed([&] { testing::waitForTask(controller.refreshDashboard(), 30s); }));
        if (controller.errorMessage()) {
            std::fprintf(stderr, "refresh bench: the refresh failed: %s\n",
                         controller.errorMessage()->toUtf8().constData());
            return 1;
        }
    }
    controller.dispose();
    const double refreshMs = median(refreshes);
    const double slowestMs = median(slowest);
    std::printf("refresh_ms %.1f\nslowest_ms %.1f\nratio %.3f\nruns %d\n", refreshMs, slowestMs,
                refreshMs / slowestMs, runs);
    return 0;
}
