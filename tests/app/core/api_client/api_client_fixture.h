#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "core/api_client.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {

using testing::RecordedRequest;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::waitForTask;
using namespace std::chrono_literals;

inline Json userJson() {
    return Json{{"id", "u1"}, {"email", "li.lei@example.com"}, {"name", "Li Lei"}};
}
inline Json sessionJson() {
    return Json{{"accessToken", "a2"}, {"refreshToken", "r2"}, {"user", userJson()}};
}
inline Json nodeJson() {
    return Json{{"id", "n1"}, {"regionCode", "hk"}, {"name", "Hong Kong"}, {"status", "online"}};
}
inline Json deviceJson() {
    return Json{{"id", "d1"}, {"deviceName", "Desk"}, {"devicePlatform", "windows"}};
}
inline Json planJson() {
    return Json{{"id", "p1"}, {"code", "monthly"}, {"name", "Monthly"}};
}
inline Json announcementJson(const char* id = "a1") {
    return Json{{"id", id}, {"title", "Title"}, {"body", "Body"}};
}

inline AuthSession signedIn() {
    AuthSession session;
    session.accessToken = QStringLiteral("at");
    session.refreshToken = QStringLiteral("rt");
    session.user = UserProfile::fromJson(userJson());
    return session;
}

class ApiClientTest : public ::testing::Test {
protected:
    // Short limits keep the time-limit cases fast; the others never come near them.
    ApiClient clientWithLimits(std::chrono::milliseconds limit) const {
        return ApiClient(server.url(QStringLiteral("/api")), limit, limit, limit);
    }

    ScriptedHttpServer server;
    ApiClient client{server.url(QStringLiteral("/api")), 5s, 5s, 5s};
    AuthSession session = signedIn();
};

}  // namespace quorvane::core
