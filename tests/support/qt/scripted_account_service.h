#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "core/api_client.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/sample_records.h"
#include "support/qt/scripted_http_server.h"

namespace quorvane::testing {

// A small account service on ScriptedHttpServer. Bearer calls succeed only with the access
// token in `acceptedToken` (401 otherwise); a refresh with `validRefreshToken` hands out
// `renewedSession` and makes its token the accepted one. The answers are the public fields, so
// a test changes a field to change what the service says next.
class ScriptedAccountService {
public:
    ScriptedAccountService();

    QString baseUrl() const { return server.url(QStringLiteral("/api")); }
    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        return server.requestsTo("/api" + path);
    }
    // Replaces the answer of one path with a fixed response (any method).
    void answer(const QByteArray& path, ScriptedResponse response);

    ScriptedHttpServer server;

    QString acceptedToken = QStringLiteral("A1");
    // How many of the next announcement stream opens are refused with 500.
    int failingStreamOpens = 0;
    QString validRefreshToken = QStringLiteral("R1");
    Json signedIn = sessionJson(QStringLiteral("A1"), QStringLiteral("R1"));
    Json renewedSession = sessionJson(QStringLiteral("A2"), QStringLiteral("R2"));
    Json profile = userJson();
    Json subscription = Json{{"id", "s1"}, {"status", "active"}, {"planCode", "pro"}};
    Json devices = Json::array();
    Json plans = Json::array({Json{{"id", "p1"}, {"code", "pro"}, {"name", "Pro"}}});
    Json nodes = Json::array({nodeJson(QStringLiteral("n1"))});
    Json announcements = Json::array({Json{{"id", "a1"}, {"title", "Welcome"}, {"body", "Hello"}}});
    // JSON null: the service recommends nothing.
    Json recommended = Json{{"node", nodeJson(QStringLiteral("n1"))}, {"assignmentToken", "t1"}};
    Json releases = Json{{"channels", Json::array()}};
    Json assigned = Json{{"node", nodeJson(QStringLiteral("n1"))}, {"assignmentToken", "t1"}};
    Json profileConfig = Json{{"host", "edge.example.net"}, {"uuid", "uuid-1"}, {"port", 8443}};

    // The seven paths of one dashboard refresh.
    static const QList<QByteArray> kDashboardPaths;

private:
    bool authorised(const RecordedRequest& request) const;
    ScriptedResponse guarded(const RecordedRequest& request, const Json& answer) const;
};

// A controller wired to a ScriptedAccountService, an in-memory store and fake protection, with
// every notification recorded.
struct ControllerHarness {
    struct Snapshot {
        bool signedIn;
        bool hasDashboard;
        bool isBootstrapping;
        bool isAuthenticating;
        bool isRefreshing;
        bool isTestingNodes;
        std::optional<QString> errorMessage;
        std::optional<QString> noticeMessage;
    };

    explicit ControllerHarness(
        std::chrono::milliseconds pollInterval = std::chrono::seconds(60),
        std::chrono::milliseconds nodeTestTimeout = std::chrono::seconds(20));
    ~ControllerHarness();

    // Puts a sealed sign-in in the store, as a previous run would have left it.
    void storeSignIn(const Json& session);
    // The stored sign-in, unsealed, or none.
    std::optional<Json> storedSignIn() const;
    // Signs in through the service and waits for the first dashboard.
    void signIn();

    ScriptedAccountService service;
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<FakeDataProtection> protection = std::make_shared<FakeDataProtection>();
    std::unique_ptr<core::SessionController> controller;
    QList<Snapshot> notifications;
};

}  // namespace quorvane::testing
