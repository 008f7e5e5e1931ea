// One client per user, in one process: the platform's lock and the request to come forward.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "host/host_platform.h"
#include "host/host_window.h"
#include "host/instance_take_over.h"
#include "host/single_instance.h"
#include "host/tunnel_service.h"
#include "support/qt/scripted_http_server.h"

namespace quorvane::host {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Outcome = InstanceClaim::Outcome;

// A private runtime folder of this test's own, as the session gives one to each user.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Both the lock and the channel name depend on this variable. With a folder of its own, a test
    // cannot meet a client that is really running for the same user.
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        _previous = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // An unset variable and an empty one both read as an empty string, so this flag tells
        // TearDown whether to restore the value or remove the variable.
        _hadOne = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override {
        if (_hadOne) {
            qputenv("XDG_RUNTIME_DIR", _previous.toUtf8());
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }

    QTemporaryDir runtime;

private:
    QString _previous;
    bool _hadOne = false;
};

TEST_F(SingleInstanceTest, TheLockIsTheFirstStartsUntilItGoes) {
    InstanceClaim first = ClaimInstance();
    ASSERT_EQ(first.outcome, Outcome::Taken);
    // The lock belongs to the claim and not to the process, so a second claim is turned away even
    // within the same process.
    EXPECT_EQ(ClaimInstance().outcome, Outcome::HeldElsewhere);
    first.lock.reset();
    // This claim is a temporary, so the lock it takes is released again at the end of the
    // statement.
    EXPECT_EQ(ClaimInstance().outcome, Outcome::Taken);
    EXPECT_TRUE(QString::fromStdString(InstanceChannelName()).startsWith(runtime.path()));
}

TEST_F(SingleInstanceTest, AFolderOthersMayWriteToHoldsNoLock) {
    // Write permission for others is what rules the folder out, although it still belongs to the
    // user.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                              QFileDevice::ExeOther | QFileDevice::ReadOther);
    // The user's own folder under /tmp takes its place.
    EXPECT_FALSE(QString::fromStdString(InstanceChannelName()).startsWith(runtime.path()));
}

TEST_F(SingleInstanceTest, ALaterStartAsksTheFirstToComeForward) {
    const QString channel = QString::fromStdString(InstanceChannelName());
    SingleInstance first(ClaimInstance(), channel);
    ASSERT_FALSE(first.isLaterStart());
    QSignalSpy asked(&first, &SingleInstance::comeForwardRequested);

    // The first object keeps its claim for as long as it lives, so this claim finds the lock held
    // and becomes the later start.
    SingleInstance later(ClaimInstance(), channel);
    ASSERT_TRUE(later.isLaterStart());
    EXPECT_TRUE(later.askFirstToComeForward(5s));
    // The request reaches the first through the event loop, so the signal may come after the
    // asking side has returned.
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
}

TEST_F(SingleInstanceTest, TheFirstListensOverASocketLeftByACrashedClient) {
    const QString channel = QString::fromStdString(InstanceChannelName());
    // A plain file takes the socket's place. Binding to a path that exists fails, so the first has
    // to remove the file before it can listen.
    QFile stale(channel);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(ClaimInstance(), channel);
    QSignalSpy asked(&first, &SingleInstance::comeForwardRequested);
    SingleInstance later(ClaimInstance(), channel);
    EXPECT_TRUE(later.askFirstToComeForward(5s));
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
}

TEST_F(SingleInstanceTest, AnElevatedCopyTakesTheLockOnceTheFirstHasEnded) {
    // Held by pointer so that the pause callback below can end the first claim in the middle of
    // the take-over.
    auto first = std::make_unique<InstanceClaim>(ClaimInstance());
    ASSERT_EQ(first->outcome, Outcome::Taken);
    int pauses = 0;
    // The first ends (and its lock with it) while the copy waits for its third try.
    const InstanceClaim taken = TakeOverInstance(ClaimInstance, [&](std::chrono::milliseconds) {
        // Tries and pauses alternate. Try one fails, pause one does nothing, try two fails, pause
        // two drops the first claim, and try three succeeds, which makes two pauses.
        if (++pauses == 2) {
            first.reset();
        }
    });
    EXPECT_EQ(taken.outcome, Outcome::Taken);
    EXPECT_EQ(pauses, 2);
    // And it is the one client now.
    EXPECT_EQ(ClaimInstance().outcome, Outcome::HeldElsewhere);
}

TEST_F(SingleInstanceTest, AnElevatedCopyGivesUpWhenTheFirstNeverEnds) {
    const InstanceClaim first = ClaimInstance();
    ASSERT_EQ(first.outcome, Outcome::Taken);
    int pauses = 0;
    // Five tries have four pauses between them, as none follows the last try. The callback only
    // counts and does not sleep, so the test does not depend on the length of a pause.
    const InstanceClaim given = TakeOverInstance(
        ClaimInstance, [&](std::chrono::milliseconds) { ++pauses; }, TakeOverPlan{5, 1ms});
    EXPECT_EQ(given.outcome, Outcome::HeldElsewhere);
    EXPECT_EQ(given.lock, nullptr);
    EXPECT_EQ(pauses, 4);
}

TEST(HostWindowFront, ComingForwardRestoresAMinimisedWindow) {
    // The window is given no tunnel service here, and create() has to succeed without one.
    HostWindow window(HostProject::forBaseDirectory(QStringLiteral(QUORVANE_BUILD_ROOT)), nullptr);
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)))
        << window.errorString().toStdString();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    window.bringToFront();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace quorvane::host
