/*
 * Opens real HostWindow objects on the built application library or on a small substitute, and
 * checks their life from create() to close(). A recording tunnel shows the order of the hooks: the
 * proxy is cleared, the channel is served, and the tunnel is shut down on closing. Other cases
 * speak over the messenger as the application would, to reach the tunnel and window channels. The
 * last case tests the start rules on argument lists alone, without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "engine/codec/encodable_value.h"
#include "engine/loader/app_engine.h"
#include "engine/messenger/method_channel.h"
#include "host/host_window.h"
#include "host/start_rules.h"
#include "host/tunnel_host/channel_call.h"
#include "host/tunnel_service.h"
#include "support/qt/scripted_http_server.h"

namespace quorvane::host {
namespace {

using testing::waitUntil;

// Records what the window asks of the tunnel, in order.
class RecordingTunnel : public TunnelService {
public:
    // The list is borrowed, not owned. It has to outlive the window that holds this tunnel, so the
    // tests declare it first.
    explicit RecordingTunnel(QStringList* log) : _log(log) {}
    void clearStaleProxy() override { _log->append("clearStaleProxy"); }
    void serve(messenger::BinaryMessenger& messenger) override {
        (void)messenger;
        // No handler is registered here, so a test that needs answers on the tunnel channel uses
        // CreateTunnelService instead.
        _log->append("serve");
    }
    void shutDown() override { _log->append("shutDown"); }

private:
    QStringList* _log;
};

HostProject BuildProject(QStringList arguments = {}) {
    return HostProject::forBaseDirectory(QStringLiteral(QUORVANE_BUILD_ROOT), std::move(arguments));
}

TEST(HostWindow, OpensTitledAtItsPlaceAndSizeWithTheApplicationInside) {
    QStringList log;
    HostWindow window(BuildProject({"a", "b"}), std::make_unique<RecordingTunnel>(&log));
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)))
        << window.errorString().toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "quorvane");
    EXPECT_EQ(window.size(), QSize(430, 860));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    ASSERT_NE(window.content(), nullptr);
    EXPECT_STREQ(window.content()->metaObject()->className(), "quorvane::ui::QuorvaneApp");
    // The window is the content's Qt parent, so the content cannot outlive it.
    EXPECT_EQ(window.content()->parentWidget(), &window);
    EXPECT_EQ(window.engine()->arguments(), (QStringList{"a", "b"}));
    // The stale proxy goes before the channel is served.
    EXPECT_EQ(log, (QStringList{"clearStaleProxy", "serve"}));
}

TEST(HostWindow, ClosingShutsTheTunnelDownThenReleasesTheApplication) {
    QStringList log;
    HostWindow window(BuildProject(), std::make_unique<RecordingTunnel>(&log));
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)));
    // QPointer turns null when its widget is deleted. The window object is still alive at the
    // check below, so it is close() itself that must release the content.
    QPointer<QWidget> content = window.content();
    ASSERT_TRUE(window.close());
    EXPECT_EQ(log, (QStringList{"clearStaleProxy", "serve", "shutDown"}));
    EXPECT_TRUE(content.isNull());
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_TRUE(window.isDestroyed());
    // The hook runs once, also when the window object goes afterwards.
}

TEST(HostWindow, WithoutTheApplicationLibraryItIsNotCreatedButTheProxyWasCleared) {
    QTemporaryDir empty;
    QStringList log;
    HostWindow window(HostProject::forBaseDirectory(empty.path()),
                      std::make_unique<RecordingTunnel>(&log));
    EXPECT_FALSE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.errorString().contains("libapp.so")) << window.errorString().toStdString();
    // Clearing comes before the library is loaded, so a failed start still removes a proxy left
    // on. Serving is never reached, and nothing has been shut down at this point.
    EXPECT_EQ(log, (QStringList{"clearStaleProxy"}));
}

TEST(HostWindow, TellsTheApplicationWhenItComesBackToTheForeground) {
    QStringList log;
    HostWindow window(BuildProject(), std::make_unique<RecordingTunnel>(&log));
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)));
    loader::AppLifecycle& lifecycle = window.engine()->lifecycle();
    QList<loader::AppLifecycleState> heard;
    // The connection is made after create(), so the Active expected first below has to come from
    // the activation that follows, not from opening the window.
    QObject::connect(&lifecycle, &loader::AppLifecycle::stateChanged,
                     [&heard](loader::AppLifecycleState state) { heard.append(state); });
    window.activateWindow();
    // The activation has to be through before the window is minimised. Active is then heard first,
    // and the way back counts as Resumed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.showMinimized();
    // The change of state may need the event loop to run, so it is waited for here and not read
    // straight after the call.
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == loader::AppLifecycleState::Hidden; }));
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == loader::AppLifecycleState::Resumed; }));
    EXPECT_EQ(heard.first(), loader::AppLifecycleState::Active);
    EXPECT_TRUE(heard.contains(loader::AppLifecycleState::Hidden));
}

TEST(HostWindow, ServesTheTunnelChannelToTheApplication) {
    HostWindow window(BuildProject(), CreateTunnelService(BuildProject()));
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)));
    // The application's side of the channel: the same messenger the application was given.
    messenger::MethodChannel channel(&window.engine()->messenger(), "quorvane/tunnel");
    const auto prepared = testing::Call(channel, "prepare");
    ASSERT_TRUE(prepared.value.has_value()) << prepared.errorCode();
    // The pointer leads into the value held by prepared, so it is valid only while prepared is.
    const auto* reply = prepared.value->getIf<codec::EncodableMap>();
    ASSERT_NE(reply, nullptr);
    // No proxy core is installed beside the test program.
    EXPECT_EQ(reply->at(codec::EncodableValue("ready")), codec::EncodableValue(false));
    const auto status = testing::Call(channel, "status");
    ASSERT_TRUE(status.value.has_value()) << status.errorCode();
    window.close();
    // Once the window is gone nothing answers any more.
    EXPECT_EQ(window.engine(), nullptr);
}

TEST(HostWindow, AnswersATunnelCallTheApplicationMakesWhileItStarts) {
    HostProject project = BuildProject();
    // The path is replaced before the window and the tunnel service are built, so that both get
    // the same project.
    project.libraryPath = QStringLiteral(QUORVANE_TUNNEL_AT_START_APP_LIBRARY);
    HostWindow window(project, CreateTunnelService(project));
    ASSERT_TRUE(window.create("quorvane", QPoint(10, 10), QSize(430, 860)))
        << window.errorString().toStdString();
    // The library names its root when its prepare call ends, which may be after create() has
    // returned. An empty name means the call is still open. The name "answered" stands for a reply
    // holding a map, while "no handler" would mean that the call found nobody serving the channel.
    ASSERT_TRUE(waitUntil([&] { return !window.content()->objectName().isEmpty(); }));
    EXPECT_EQ(window.content()->objectName(), "answered");
}

}  // namespace
}  // namespace quorvane::host

namespace quorvane::host {
namespace {

// A window whose application does not use the window's channel, so the test speaks for it.
struct QuietWindow {
    QuietWindow() {
        HostProject project = HostProject::forBaseDirectory(QStringLiteral(QUORVANE_BUILD_ROOT));
        // This library calls only the tunnel channel, which leaves both window channels free for
        // the test.
        project.libraryPath = QStringLiteral(QUORVANE_TUNNEL_AT_START_APP_LIBRARY);
        window = std::make_unique<HostWindow>(project, std::make_unique<RecordingTunnel>(&log));
    }
    bool create() { return window->create("quorvane", QPoint(10, 10), QSize(430, 860)); }
    // Call this only between a successful create() and the end of the window: engine() is null
    // once the window is destroyed, and it is dereferenced here without a check.
    messenger::MethodChannel channel(const char* name) const {
        return messenger::MethodChannel(&window->engine()->messenger(), name);
    }

    // Members are destroyed in reverse order, so the window and the tunnel writing to this list go
    // before the list does.
    QStringList log;
    std::unique_ptr<HostWindow> window;
};

// Builds the argument configure expects: a map with the key hideOnClose and a boolean value.
codec::EncodableValue HideOnClose(bool hide) {
    codec::EncodableMap arguments;
    arguments[codec::EncodableValue("hideOnClose")] = codec::EncodableValue(hide);
    return codec::EncodableValue(std::move(arguments));
}

TEST(HostWindow, ClosingHidesItWhileTheApplicationAsksAndQuitEndsItAfterAll) {
    QuietWindow quiet;
    HostWindow& window = *quiet.window;
    ASSERT_TRUE(quiet.create()) << window.errorString().toStdString();
    // The two channels run in opposite directions: the application calls the window on this one,
    // and the window reports to the application on quorvane/window-events.
    const auto calls = quiet.channel("quorvane/window");
    int told = 0;
    // The channel object is a temporary, yet the handler must stay registered with the messenger
    // after it is gone, as the count of one further down shows.
    quiet.channel("quorvane/window-events")
        .setMethodCallHandler([&told](const codec::MethodCall& call) {
            told += call.method == "hiddenToTray" ? 1 : 0;
            return codec::MethodResponse::success();
        });
    int closed = 0;
    QObject::connect(&window, &HostWindow::closed, [&closed] { ++closed; });

    ASSERT_TRUE(testing::Call(calls, "configure", HideOnClose(true)).value.has_value());
    EXPECT_TRUE(window.hidesOnClose());
    // QWidget::close() returns false when the close event is not accepted. The window is then
    // hidden but not destroyed, and the engine and the tunnel go on.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isDestroyed());
    // The tunnel is still up, and the application heard where the window went.
    EXPECT_EQ(quiet.log, (QStringList{"clearStaleProxy", "serve"}));
    // The notice travels over the messenger, so it may arrive only after close() has returned.
    ASSERT_TRUE(waitUntil([&] { return told == 1; }));

    ASSERT_TRUE(testing::Call(calls, "show").value.has_value());
    EXPECT_TRUE(window.isVisible());

    // Hiding on close is still switched on here, and quit has to end the window all the same. The
    // caller gets its reply first, and the destruction may follow later, hence the wait.
    const auto quit = testing::Call(calls, "quit");
    ASSERT_TRUE(quit.value.has_value()) << quit.errorCode();
    ASSERT_TRUE(waitUntil([&] { return window.isDestroyed(); }));
    EXPECT_EQ(quiet.log, (QStringList{"clearStaleProxy", "serve", "shutDown"}));
    EXPECT_EQ(closed, 1);
    // The count stays at one: quitting is not reported as another move to the tray.
    EXPECT_EQ(told, 1);
}

TEST(HostWindow, TheWindowChannelRefusesWhatItDoesNotKnow) {
    QuietWindow quiet;
    ASSERT_TRUE(quiet.create());
    const auto calls = quiet.channel("quorvane/window");
    // A call without arguments and one with text in place of the boolean get the same error code,
    // and neither may change the setting.
    EXPECT_EQ(testing::Call(calls, "configure").errorCode(), "BAD_ARGUMENTS");
    codec::EncodableMap wrongType;
    wrongType[codec::EncodableValue("hideOnClose")] = codec::EncodableValue("yes");
    EXPECT_EQ(testing::Call(calls, "configure", codec::EncodableValue(wrongType)).errorCode(),
              "BAD_ARGUMENTS");
    EXPECT_FALSE(quiet.window->hidesOnClose());
    // An unknown method counts as missing, which is a different outcome from an error code.
    EXPECT_TRUE(testing::Call(calls, "maximise").missing);
    // Without hiding, closing ends the window as it always did.
    ASSERT_TRUE(testing::Call(calls, "configure", HideOnClose(false)).value.has_value());
    EXPECT_TRUE(quiet.window->close());
    EXPECT_TRUE(quiet.window->isDestroyed());
}

TEST(HostWindow, StartedHiddenItWaitsForTheWayBack) {
    QuietWindow quiet;
    // This has to be set before create(), which otherwise shows the window.
    quiet.window->setStartsHidden(true);
    ASSERT_TRUE(quiet.create());
    EXPECT_FALSE(quiet.window->isVisible());
    // Hidden does not mean idle: the application is already loaded and has its root.
    ASSERT_NE(quiet.window->content(), nullptr);
    // A later start, or the tray, brings it.
    quiet.window->bringToFront();
    EXPECT_TRUE(quiet.window->isVisible());
}

TEST(StartRules, OnlyAStartAtLoginWithATrayStaysHiddenOrLeavesTheFirstClientAlone) {
    // The tray field is what the tray check will answer. The fields hidden and asks are the
    // results expected of StartsHidden and AsksFirstToComeForward.
    struct Case {
        QStringList arguments;
        bool tray;
        bool hidden;
        bool asks;
    };
    // Only the exact flag counts, at whatever position: "--autostart=1" is treated like an
    // ordinary start. At login without a tray the window is shown, as there is no icon to bring it
    // back, but the first client is still not asked to come forward.
    const QList<Case> cases = {
        {{}, true, false, true},
        {{"--autostart"}, true, true, false},
        {{"--autostart"}, false, false, false},
        {{"--other", "--autostart"}, true, true, false},
        {{"--autostart=1"}, true, false, true},
        // The elevated copy started for global mode takes over instead of asking.
        {{"--take-over", "--connect-global"}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + (c.tray ? " with tray" : " no tray"));
        EXPECT_EQ(StartsHidden(c.arguments, [&c] { return c.tray; }), c.hidden);
        EXPECT_EQ(AsksFirstToComeForward(c.arguments), c.asks);
        // This expectation has no column of its own; it follows from whether the arguments contain
        // the flag.
        EXPECT_EQ(TakesOverFromFirst(c.arguments), c.arguments.contains("--take-over"));
    }
}

}  // namespace
}  // namespace quorvane::host
