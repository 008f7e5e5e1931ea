/*
 * Gives each test its own scripted local server, a client pointed at that server's /api, and a
 * session whose tokens, `at` and `rt`, are the values the request checks look for.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "core/api_client.h"
#include "support/qt/sample_records.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {

using testing::announcementJson;
using testing::deviceJson;
using testing::nodeJson;
using testing::planJson;
using testing::RecordedRequest;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::sessionJson;
using testing::userJson;
using testing::waitForTask;
using namespace std::chrono_literals;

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

    // Must stay above `client`, whose initializer asks it for the URL; members are built in the
    // order of declaration.
    ScriptedHttpServer server;
    ApiClient client{server.url(QStringLiteral("/api")), 5s, 5s, 5s};
    AuthSession session = signedIn();
};

}  // namespace quorvane::core
