/*
 * Scripts an account service on a local test server and wires a session controller to it. Routes
 * read the service's public fields when a request arrives, and most first compare the bearer token
 * with acceptedToken, which a successful refresh replaces. ControllerHarness adds an in-memory
 * store and fake protection, then records a snapshot of the controller at each change signal.
 */
#include "support/qt/scripted_account_service.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "support/qt/task_waiter.h"

namespace quorvane::testing {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

// Paths are written without "/api", the form that answer() expects.
const QList<QByteArray> ScriptedAccountService::kDashboardPaths = {
    "/me", "/subscription", "/devices", "/plans", "/nodes", "/announcements", "/nodes/recommended"};

bool ScriptedAccountService::authorised(const RecordedRequest& request) const {
    // The whole header must match, so once a refresh changes acceptedToken, requests with the
    // earlier token get 401.
    return request.header("authorization") == ("Bearer " + acceptedToken).toUtf8();
}

ScriptedResponse ScriptedAccountService::guarded(const RecordedRequest& request,
                                                 const Json& answer) const {
    if (!authorised(request)) {
        return ScriptedResponse::json(401, Json{{"message", "登录已失效"}});
    }
    // A null field stands for an empty reply. The token is checked first, so a bad one gives 401
    // even here.
    if (answer.is_null()) {
        return ScriptedResponse::status(204);
    }
    return ScriptedResponse::json(200, answer);
}

ScriptedAccountService::ScriptedAccountService() {
    // Takes a pointer to the member, not its value, so a field changed after construction shows in
    // the next reply. The handlers keep this, so the service must stay at the same address while
    // its server can call them.
    auto bearer = [this](const QByteArray& path, const Json ScriptedAccountService::*field) {
        server.on("*", "/api" + path, [this, field](const RecordedRequest& request) {
            return guarded(request, this->*field);
        });
    };
    bearer("/me", &ScriptedAccountService::profile);
    bearer("/subscription", &ScriptedAccountService::subscription);
    bearer("/devices", &ScriptedAccountService::devices);
    bearer("/nodes", &ScriptedAccountService::nodes);
    bearer("/announcements", &ScriptedAccountService::announcements);
    bearer("/nodes/recommended", &ScriptedAccountService::recommended);
    bearer("/nodes/assign", &ScriptedAccountService::assigned);
    // Plans and releases are answered without looking at the token.
    server.on("*", "/api/plans",
              [this](const RecordedRequest&) { return ScriptedResponse::json(200, plans); });
    server.on("*", "/api/releases",
              [this](const RecordedRequest&) { return ScriptedResponse::json(200, releases); });
    // The node comes from assigned, or is an empty object when that has no "node". Here assigned
    // must be a JSON object, because value() throws on other types.
    server.on("*", "/api/nodes/connect-profile", [this](const RecordedRequest& request) {
        return guarded(request, Json{{"connectionConfig", profileConfig},
                                     {"node", assigned.value("node", Json::object())}});
    });
    // The reply is fixed and devices is left unchanged, so a later "/devices" request does not
    // list d-new unless the test adds it.
    server.on("*", "/api/devices/register", [this](const RecordedRequest& request) {
        return guarded(request,
                       Json{{"device", deviceJson(QStringLiteral("d-new"), QStringLiteral("fp"))}});
    });
    server.on("*", "/api/trial/activate", [this](const RecordedRequest& request) {
        return guarded(request, Json{{"subscription", Json{{"status", "trial"}}}});
    });
    server.on("*", "/api/auth/login", [this](const RecordedRequest& request) {
        // Only the password "wrong" is refused; the email is not examined. Login leaves
        // acceptedToken alone, so the token in signedIn has to match it for later guarded calls to
        // succeed.
        if (request.json().value("password", "") == "wrong") {
            return ScriptedResponse::json(401, Json{{"message", "邮箱或密码错误"}});
        }
        return ScriptedResponse::json(200, signedIn);
    });
    server.on("*", "/api/auth/signup",
              [this](const RecordedRequest&) { return ScriptedResponse::json(200, signedIn); });
    server.on("*", "/api/auth/refresh", [this](const RecordedRequest& request) {
        if (request.json().value("refreshToken", "") != utf8(validRefreshToken)) {
            return ScriptedResponse::json(401, Json{{"message", "刷新令牌无效"}});
        }
        // From here on only the renewed access token passes authorised(). validRefreshToken does
        // not change, so the same refresh token works again.
        acceptedToken = QString::fromStdString(renewedSession.value("accessToken", ""));
        return ScriptedResponse::json(200, renewedSession);
    });
    server.on("*", "/api/announcements/stream", [this](const RecordedRequest&) {
        // Counts down one failure per open: with 2, the first two opens get status 500 and the
        // third gets the stream.
        if (failingStreamOpens > 0) {
            --failingStreamOpens;
            return ScriptedResponse::status(500);
        }
        return ScriptedResponse::eventStream();
    });
}

// The handler holds its own copy of the response and gives it to each request without checking the
// token.
void ScriptedAccountService::answer(const QByteArray& path, ScriptedResponse response) {
    server.on("*", "/api" + path, [response](const RecordedRequest&) { return response; });
}

ControllerHarness::ControllerHarness(std::chrono::milliseconds pollInterval,
                                     std::chrono::milliseconds nodeTestTimeout) {
    core::SessionControllerOptions options;
    // Short step limits, so calls left running by a test end soon after it.
    options.apiClient =
        std::make_shared<core::ApiClient>(service.baseUrl(), std::chrono::seconds(3),
                                          std::chrono::seconds(3), std::chrono::seconds(3));
    options.storage = std::make_shared<core::SessionStorage>(
        std::make_shared<core::PreferencesSessionStorageBackend>(store), protection);
    options.announcementPollInterval = pollInterval;
    options.nodeTestTimeout = nodeTestTimeout;
    // Keeps sign-out retries from slowing the tests.
    options.signOutRetryDelay = std::chrono::milliseconds(1);
    controller = std::make_unique<core::SessionController>(options);
    QObject::connect(controller.get(), &core::SessionController::changed, [this] {
        const core::SessionController& c = *controller;
        // Copies the state at the moment of the signal, so a test can check passing states, such
        // as a busy flag that is cleared again later.
        notifications.append(Snapshot{c.session().has_value(), c.dashboard().has_value(),
                                      c.isBootstrapping(), c.isAuthenticating(), c.isRefreshing(),
                                      c.isTestingNodes(), c.errorMessage(), c.noticeMessage()});
    });
}

ControllerHarness::~ControllerHarness() {
    // Destroys the controller before the other members, so signals sent while it shuts down still
    // find the notification list that the lambda above uses.
    controller.reset();
}

// Puts the session straight into the map, bypassing write() with its log and failure flag. Sealing
// gives it the form that unprotect() accepts. Call it before the controller reads its storage.
void ControllerHarness::storeSignIn(const Json& session) {
    store->values.insert(QStringLiteral("quorvane.session"),
                         FakeDataProtection::seal(QByteArray::fromStdString(session.dump())));
}

std::optional<Json> ControllerHarness::storedSignIn() const {
    const auto it = store->values.constFind(QStringLiteral("quorvane.session"));
    if (it == store->values.constEnd()) {
        return std::nullopt;
    }
    const QByteArray plain = quorvane::testing::waitForTask(protection->unprotect(*it));
    return Json::parse(plain.toStdString());
}

void ControllerHarness::signIn() {
    // Runs the login to its end before the check, since the dashboard is expected to be loaded by
    // then.
    quorvane::testing::waitForTask(
        controller->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
    // A failed ASSERT returns only from this function, so the calling test goes on unless it
    // checks for the failure itself.
    ASSERT_TRUE(controller->dashboard().has_value());
}

}  // namespace quorvane::testing
