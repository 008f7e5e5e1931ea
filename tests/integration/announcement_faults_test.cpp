// The announcement stream failing under a signed-in user, with the real session controller and
// API client against a scripted account service: the minute poll goes on, and nothing the user
// has on screen is lost.
#include <gtest/gtest.h>

#include "support/qt/scripted_account_service.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Polls faster than the minute, so a test sees several.
constexpr auto kPoll = 30ms;

struct StreamFault {
    const char* name;
    // What the service does to the open stream.
    void (*inflict)(ScriptedAccountService&);
};

void PrintTo(const StreamFault& fault, std::ostream* out) {
    *out << fault.name;
}

class AnnouncementFaults : public ::testing::TestWithParam<StreamFault> {};

TEST_P(AnnouncementFaults, ThePollGoesOnAndTheAnnouncementsStay) {
    ControllerHarness h(kPoll);
    h.signIn();
    ASSERT_TRUE(h.service.server.waitForOpenStreams(1));
    ASSERT_EQ(h.controller->dashboard()->announcements.value(0).title, QStringLiteral("Welcome"));

    GetParam().inflict(h.service);
    ASSERT_TRUE(h.service.server.waitForOpenStreams(0));

    // The poll carries on, and picks up what the service lists now.
    h.service.announcements =
        Json::array({Json{{"id", "a2"}, {"title", "维护通知"}, {"body", "今晚维护"}}});
    const auto polls = h.service.requestsTo("/announcements").size();
    ASSERT_TRUE(
        waitUntil([&] { return h.service.requestsTo("/announcements").size() >= polls + 2; }));
    EXPECT_TRUE(h.controller->isAnnouncementPollingActive());
    ASSERT_TRUE(waitUntil([&] {
        return h.controller->dashboard()->announcements.value(0).title ==
               QStringLiteral("维护通知");
    }));
    // Still signed in, with the dashboard, and no alarm for something the user cannot act on.
    EXPECT_TRUE(h.controller->session().has_value());
    EXPECT_FALSE(h.controller->errorMessage().has_value());

    // The next refresh opens the stream again.
    waitForTask(h.controller->refreshDashboard());
    EXPECT_TRUE(h.service.server.waitForOpenStreams(1));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, AnnouncementFaults,
    ::testing::Values(
        StreamFault{"DropsMidway",
                    [](ScriptedAccountService& service) { service.server.dropConnections(); }},
        // One line that never ends: the client stops reading at its cap instead of growing
        // without bound.
        StreamFault{"SendsAnEndlessLine",
                    [](ScriptedAccountService& service) {
                        service.server.pushToStreams("data: \"" +
                                                     QByteArray(1024 * 1024 + 16, 'x'));
                    }},
        StreamFault{"SendsInvalidUtf8",
                    [](ScriptedAccountService& service) {
                        service.server.pushToStreams("data: {\"announcements\":[\"\xff\xfe\"]}\n");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::testing
