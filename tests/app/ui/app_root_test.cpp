/*
 * Exercises how the root window picks its screen, when it refreshes on return to the foreground,
 * and what platform registration reports when a folder cannot be made. Tables check the pure rules
 * first; the fixture then builds a real QuorvaneApp whose controller works against a scripted
 * service, an in-memory store and a fake data protection. Tests seed the store or the service
 * before start(), because start() creates and shows the app, and then call settled() to wait until
 * restore, refresh, sign-in and device registration are over. The screens list keeps the path
 * taken, so a wrong screen that was shown for a moment fails a test too.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "engine/platform/platform_services.h"
#include "features/auth/auth_screen.h"
#include "features/bootstrap/bootstrap_screen.h"
#include "features/shell/home_shell.h"
#include "features/shell/page_stack.h"
#include "features/update/update_screen.h"
#include "ui_test_support.h"
#include "widgets/snack_overlay.h"

namespace quorvane::ui {
namespace {

using loader::AppLifecycleState;
using testing::Json;
using testing::waitUntil;

// Bootstrapping outranks a forced upgrade, and a forced upgrade outranks the session. Row three,
// for example, has both an upgrade and a session and still expects ForcedUpdate; the session
// decides between Home and SignIn once the first two flags are false.
TEST(AppRootRules, ScreenSelectionTable) {
    struct Row {
        bool bootstrapping, forceUpgrade, session;
        RootScreen expected;
    };
    const std::vector<Row> rows = {
        {true, true, true, RootScreen::Bootstrap},
        {true, false, false, RootScreen::Bootstrap},
        {false, true, true, RootScreen::ForcedUpdate},
        {false, true, false, RootScreen::ForcedUpdate},
        {false, false, false, RootScreen::SignIn},
        {false, false, true, RootScreen::Home},
    };
    for (const Row& row : rows) {
        // The flags are streamed in column order, so a failure names the row that broke.
        EXPECT_EQ(selectRootScreen(row.bootstrapping, row.forceUpgrade, row.session), row.expected)
            << row.bootstrapping << row.forceUpgrade << row.session;
    }
}

// A refresh needs three things at once: the Resumed state, a session, and no refresh already
// running. Becoming Active is not enough by itself, because that state is also reached without a
// return from the background.
TEST(AppRootRules, ResumeRefreshTable) {
    struct Row {
        AppLifecycleState state;
        bool session, refreshing, expected;
    };
    const std::vector<Row> rows = {
        {AppLifecycleState::Resumed, true, false, true},
        {AppLifecycleState::Resumed, true, true, false},
        {AppLifecycleState::Resumed, false, false, false},
        {AppLifecycleState::Active, true, false, false},
        {AppLifecycleState::Inactive, true, false, false},
        {AppLifecycleState::Hidden, true, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shouldRefreshOnResume(row.state, row.session, row.refreshing), row.expected)
            << loader::lifecycleStateName(row.state) << row.session << row.refreshing;
    }
    // A window that started hidden: its first activation is a resume as well.
    EXPECT_TRUE(shouldRefreshOnResume(AppLifecycleState::Active, true, false, true));
    // The fourth argument lets Active count as a resume but lifts no other condition: a missing
    // session or a merely Inactive window still gives no refresh.
    EXPECT_FALSE(shouldRefreshOnResume(AppLifecycleState::Active, false, false, true));
    EXPECT_FALSE(shouldRefreshOnResume(AppLifecycleState::Inactive, true, false, true));
}

// Walks the whole retry schedule and checks its shape, not its exact values: pauses may stay equal
// but not shrink, there are at least five attempts, and together they last between two and five
// minutes.
TEST(AppRootRules, AHiddenStartRetriesForAFewMinutesWithGrowingPauses) {
    std::chrono::milliseconds total{0};
    std::chrono::milliseconds previous{0};
    int attempts = 0;
    // Attempts are numbered from 1 and an empty result ends the schedule. The loop depends on that
    // end, since a rule that kept returning delays would hang the test.
    while (const auto delay = hiddenStartRetryDelay(attempts + 1)) {
        EXPECT_GE(*delay, previous);
        previous = *delay;
        total += *delay;
        ++attempts;
    }
    // Zero lies before the first attempt, so it has no delay.
    EXPECT_FALSE(hiddenStartRetryDelay(0).has_value());
    EXPECT_GE(attempts, 5);
    EXPECT_GE(total, std::chrono::minutes(2));
    EXPECT_LE(total, std::chrono::minutes(5));
}

// The root with its controller on the scripted service.
class AppRootTest : public ::testing::Test {
protected:
    // Builds the app on the fixture's objects and shows it. Anything the start should find, such
    // as a stored sign-in, held answers or a release list, has to be in place before this call.
    void start() {
        QuorvaneAppOptions options;
        // The root gets a factory instead of a finished controller. The controller is handed over
        // as a unique_ptr, while the service, store and protection it works on stay with the
        // fixture.
        options.createSessionController = [this] {
            return std::make_unique<core::SessionController>(
                testing::controllerOptions(service, store, protection));
        };
        options.lifecycle = &lifecycle;
        // The same store the controller uses, so a single log shows the reads of both.
        options.preferencesStore = store;
        app = std::make_unique<QuorvaneApp>(std::move(options));
        // The first screen is set before anyone can connect to the signal, so it is recorded by
        // hand; later ones come in through screenChanged.
        screens.append(app->currentScreen());
        QObject::connect(app.get(), &QuorvaneApp::screenChanged,
                         [this](RootScreen screen) { screens.append(screen); });
        app->resize(430, 860);
        app->show();
    }

    // Takes effect when called before start(), which is when the app looks for a session to
    // restore.
    void storeSignIn() { testing::storeSignIn(*store); }

    // Brings the window back to the foreground after another window had the focus.
    void resume() {
        // The first activation makes sure there is an active state to leave. The deactivation and
        // the second activation then form the actual return.
        lifecycle.windowActivated();
        lifecycle.windowDeactivated();
        lifecycle.windowActivated();
    }

    // Every snack message's text, queued or shown.
    QStringList shownTexts() const {
        // Nothing removes duplicates here, so use the list to ask whether a text occurs, not how
        // often.
        QStringList texts;
        for (const SnackMessage& message : app->snacks().history() + app->snacks().pending()) {
            texts.append(message.text);
        }
        if (const auto current = app->snacks().current()) {
            texts.append(current->text);
        }
        return texts;
    }

    // Waits until no background work is left and returns false if that does not happen in time,
    // which is why callers wrap it in ASSERT_TRUE. Checking the controller alone would not do: the
    // root must also have left the bootstrap screen.
    bool settled() {
        return waitUntil([this] {
            const auto& c = app->sessionController();
            // The home shell registers this installation on its own; that is work too.
            const auto* home = qobject_cast<const HomeShell*>(app->currentScreenWidget());
            // Any screen other than the home shell gives a null cast and counts as idle. On the
            // shell both conditions matter: one that is still preparing its fingerprint and has
            // not begun to register would otherwise pass as finished.
            const bool homeIdle =
                home == nullptr || (home->fingerprintReady() && !home->isRegisteringDevice());
            return app->currentScreen() != RootScreen::Bootstrap && !c.isBootstrapping() &&
                   !c.isRefreshing() && !c.isAuthenticating() && homeIdle;
        });
    }

    testing::ScriptedAccountService service;
    std::shared_ptr<testing::InMemoryPreferencesStore> store =
        std::make_shared<testing::InMemoryPreferencesStore>();
    std::shared_ptr<testing::FakeDataProtection> protection =
        std::make_shared<testing::FakeDataProtection>();
    loader::AppLifecycle lifecycle;
    // Members are destroyed in reverse order, so the app goes before the lifecycle, store and
    // service declared above it, which its options refer to.
    std::unique_ptr<QuorvaneApp> app;
    // The starting screen first, then one entry for each screenChanged signal.
    QList<RootScreen> screens;
};

TEST_F(AppRootTest, AFirstStartShowsTheBootstrapScreenThenTheSignInScreen) {
    start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screens, (QList<RootScreen>{RootScreen::Bootstrap, RootScreen::SignIn}));
    EXPECT_NE(qobject_cast<AuthScreen*>(app->currentScreenWidget()), nullptr);
    // Without a stored session there is nothing to restore, so the start must not contact the
    // service at all.
    EXPECT_TRUE(service.server.requests().isEmpty());
    EXPECT_EQ(app->windowTitle(), "quorvane");
}

TEST_F(AppRootTest, TheBootstrapScreenShowsWhileTheSignInIsRestored) {
    storeSignIn();
    // Held before start(), so the restore stays unfinished for as long as the test looks at the
    // bootstrap screen.
    service.server.holdAnswers();
    start();
    // A request having arrived proves that the restore is under way and the screen is not just
    // waiting to begin.
    ASSERT_TRUE(service.server.waitForRequests(1));
    EXPECT_EQ(app->currentScreen(), RootScreen::Bootstrap);
    auto* bootstrap = qobject_cast<BootstrapScreen*>(app->currentScreenWidget());
    ASSERT_NE(bootstrap, nullptr);
    EXPECT_TRUE(testing::visibleTexts(bootstrap).contains("正在恢复你的账号状态..."));
    service.server.releaseAnswers();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screens, (QList<RootScreen>{RootScreen::Bootstrap, RootScreen::Home}));
}

// What the window's first frame holds: the bootstrap screen, painted before the stored sign-in
// or the desktop settings are read; the restore then runs as it always did.
class FirstPaintWatch : public QObject {
public:
    // Installed on the application object, because the paint may go to any child widget of the
    // window. The references must outlive the watch; as a local in the test body it goes before
    // the fixture's members.
    FirstPaintWatch(QuorvaneApp& app, testing::InMemoryPreferencesStore& store)
        : _app(app), _store(store) {
        qApp->installEventFilter(this);
    }
    ~FirstPaintWatch() override { qApp->removeEventFilter(this); }

    // Qt calls the filter before the widget handles the event, so the snapshot shows the state
    // just ahead of the first paint. Later paints are ignored through the painted flag, and
    // returning false lets every event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Comparing window() accepts paints of any child in the app's window and leaves out other
        // top-level windows.
        if (!painted && event->type() == QEvent::Paint && widget != nullptr &&
            widget->window() == _app.window()) {
            painted = true;
            screenAtFirstPaint = _app.currentScreen();
            storeLogAtFirstPaint = _store.log;
        }
        return false;
    }

    bool painted = false;
    // Starts as a value the test does not expect, so a watch that saw no paint cannot match
    // Bootstrap by accident.
    RootScreen screenAtFirstPaint = RootScreen::Home;
    QStringList storeLogAtFirstPaint;

private:
    QuorvaneApp& _app;
    testing::InMemoryPreferencesStore& _store;
};

TEST_F(AppRootTest, TheFirstFrameIsTheBootstrapScreenWithNothingReadBeforeIt) {
    storeSignIn();
    start();
    // Needs the finished app, hence after start(). The painted check below confirms that a paint
    // was still to come.
    FirstPaintWatch watch(*app, *store);
    // Nothing is read while the window is being built.
    EXPECT_TRUE(store->log.isEmpty()) << store->log.join(", ").toStdString();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(watch.painted);
    EXPECT_EQ(watch.screenAtFirstPaint, RootScreen::Bootstrap);
    EXPECT_TRUE(watch.storeLogAtFirstPaint.isEmpty())
        << watch.storeLogAtFirstPaint.join(", ").toStdString();
    EXPECT_EQ(screens, (QList<RootScreen>{RootScreen::Bootstrap, RootScreen::Home}));
    // Shows that the log does record the session read. Without this, the empty logs above could
    // also mean that reads are not logged.
    EXPECT_TRUE(store->log.contains("read quorvane.session"));
}

// Builds the app by hand instead of through start(), since start() calls show(). With no window
// there is no first paint, so the restore must not depend on one.
TEST_F(AppRootTest, ARootThatIsNeverShownStillRestoresTheSignIn) {
    storeSignIn();
    QuorvaneAppOptions options;
    options.createSessionController = [this] {
        return std::make_unique<core::SessionController>(
            testing::controllerOptions(service, store, protection));
    };
    options.preferencesStore = store;
    app = std::make_unique<QuorvaneApp>(std::move(options));
    ASSERT_TRUE(settled());
    EXPECT_EQ(app->currentScreen(), RootScreen::Home);
}

TEST_F(AppRootTest, AForcedUpgradeAboveThisVersionNeverShowsTheSignedInPage) {
    storeSignIn();
    // Set before start() so that the first release check already finds it. The forced flag comes
    // with a minimum version that the running app is below.
    service.releases =
        Json{{"channels", Json::array({Json{{"platform", "windows"},
                                            {"artifactName", "quorvane-setup.exe"},
                                            {"forceUpgrade", true},
                                            {"minimumSupportedVersion", "1.0.23"}}})}};
    start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(app->currentScreen(), RootScreen::ForcedUpdate);
    auto* page = qobject_cast<home::PageOnTop*>(app->currentScreenWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "检查更新");
    auto* update = qobject_cast<update::UpdateScreen*>(page->page());
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->forced());
    // Later notifications (a refresh, a sign-out) keep the forced update screen in place.
    QWidget* forced = app->currentScreenWidget();
    (void)app->sessionController().refreshDashboard();
    ASSERT_TRUE(settled());
    (void)app->sessionController().clearSession();
    ASSERT_TRUE(settled());
    // Compares the widget itself, because a rebuilt page would report the same RootScreen value.
    EXPECT_EQ(app->currentScreenWidget(), forced);
    EXPECT_FALSE(screens.contains(RootScreen::Home));
    EXPECT_EQ(screens, (QList<RootScreen>{RootScreen::Bootstrap, RootScreen::ForcedUpdate}));
}

TEST_F(AppRootTest, ReturningToTheForegroundDuringARefreshStartsNoSecondOne) {
    storeSignIn();
    start();
    ASSERT_TRUE(settled());
    ASSERT_EQ(app->currentScreen(), RootScreen::Home);
    // Start-up makes requests of its own, so later counts are relative. If it made one, the
    // expected counts are 2 after the first resume, still 2 after the next two, and 3 after the
    // last.
    const auto meBefore = service.requestsTo("/me").size();

    // Keeps the refresh running while the further resumes come in; an answered one could end
    // before them and make a second refresh legitimate.
    service.server.holdAnswers();
    resume();
    ASSERT_TRUE(app->sessionController().isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/me").size() == meBefore + 1; }));
    resume();
    resume();
    service.server.releaseAnswers();
    ASSERT_TRUE(settled());
    EXPECT_EQ(service.requestsTo("/me").size(), meBefore + 1);

    // Once it has finished, the next return refreshes again.
    resume();
    ASSERT_TRUE(settled());
    EXPECT_EQ(service.requestsTo("/me").size(), meBefore + 2);
}

// Tries both ways back, regaining the focus and being shown again after hiding. Without a session
// neither may send a request.
TEST_F(AppRootTest, ReturningToTheForegroundWhileSignedOutRefreshesNothing) {
    start();
    ASSERT_TRUE(settled());
    resume();
    lifecycle.windowHidden();
    lifecycle.windowShown();
    lifecycle.windowActivated();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST_F(AppRootTest, SigningInReplacesTheSignInScreenAndSigningOutBringsItBack) {
    start();
    ASSERT_TRUE(settled());
    auto* auth = qobject_cast<AuthScreen*>(app->currentScreenWidget());
    ASSERT_NE(auth, nullptr);
    // A QPointer turns null when its object is destroyed, so the wait below proves that the old
    // screen is deleted and not merely hidden.
    QPointer<AuthScreen> watched = auth;
    (void)app->sessionController().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::Home; }));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    // The success notice is the home page's to show, not the sign-in screen's.
    const auto history = app->snacks().history();
    ASSERT_FALSE(history.isEmpty());
    // The home shell shows its messages in the snack's own look.
    EXPECT_EQ(history.count(SnackMessage{"已登录。", appTheme().snack.background}), 1);

    auto* home = qobject_cast<HomeShell*>(app->currentScreenWidget());
    ASSERT_NE(home, nullptr);
    // The sign-out button is on this destination's page, so it has to be selected before the
    // visibility check in the loop can succeed.
    home->selectDestination(3);
    QPushButton* signOut = nullptr;
    // Finds the button by its label. isVisibleTo(home) leaves out buttons on pages that are not
    // selected.
    for (QPushButton* button : home->findChildren<QPushButton*>()) {
        if (button->text() == "退出登录" && button->isVisibleTo(home)) {
            signOut = button;
        }
    }
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    // The sign-in screen says what happened, though the notice came with the very notification
    // that replaced the shell.
    ASSERT_TRUE(waitUntil([&] {
        // Waiting for the animation to end as well gives the screenshot below a message at rest.
        const auto current = app->snacks().current();
        return current.has_value() && current->text == "已退出登录。" &&
               !app->snacks().isAnimating();
    }));
    // Loading the saved file back fails with a null image if the screenshot was not written.
    EXPECT_FALSE(QImage(testing::saveScreenshot(app.get(), "sign-in-signed-out")).isNull());
}

TEST_F(AppRootTest, ASessionTheServiceNoLongerAcceptsSaysSoOnTheSignInScreen) {
    start();
    ASSERT_TRUE(settled());
    (void)app->sessionController().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::Home; }));
    ASSERT_TRUE(settled());
    // Both tokens have to stop working: with a valid refresh token the controller could obtain a
    // new access token and stay signed in.
    service.acceptedToken = QStringLiteral("revoked");
    service.validRefreshToken = QStringLiteral("revoked");
    (void)app->sessionController().refreshDashboard();
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    EXPECT_TRUE(waitUntil([&] { return shownTexts().contains("登录状态已过期，请重新登录。"); }));
}

TEST_F(AppRootTest, ClosingTheRootDisposesOfTheControllerMidRefresh) {
    storeSignIn();
    service.server.holdAnswers();
    start();
    ASSERT_TRUE(service.server.waitForRequests(1));
    // Destroys the root while its first request is unanswered. Releasing the answers afterwards
    // guarantees that they come too late for it.
    app.reset();
    service.server.releaseAnswers();
    // The answers arrive after the root is gone; nothing may touch it.
    ASSERT_TRUE(waitUntil([this] { return service.server.openConnectionCount() == 0; }));
}

// The failure is made with the XDG folders, which Windows does not read.
#ifndef Q_OS_WIN
TEST(PlatformRegistration, AFailedRegistrationPrintsOneLineAndStartUpGoesOn) {
    QTemporaryDir temp;
    const QString blocker = temp.filePath("not-a-folder");
    // A plain file where a folder is expected makes creating anything beneath it fail.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    // The data folder would have to live inside a plain file.
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    // The config folder stays usable, so the test can tell one failed part from a registration
    // that failed altogether.
    qputenv("XDG_CONFIG_HOME", temp.filePath("config").toUtf8());
    // Drops what earlier tests in this process registered; the checks on the data folder lookup
    // and the store would otherwise see old entries.
    platform::PlatformServices::reset();

    // The message handler is a plain function pointer, so its lambda cannot capture a local and
    // needs a static list. Clearing it keeps a repeated run from seeing old lines.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            printed.append(message);
        });
    const QStringList failures = registerPlatformImplementations();
    // Put back before the first assertion, so that a failing one cannot leave the handler
    // installed.
    qInstallMessageHandler(previous);

    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures.first().contains("application-data folder lookup"))
        << failures.first().toStdString();
    // Exact equality means each failure was printed once, in order, with no other message in
    // between.
    EXPECT_EQ(printed, failures);
    for (const QString& line : failures) {
        EXPECT_FALSE(line.contains('\n'));
    }
    // One failed part must not stop the rest: the store is registered although the data folder
    // lookup is not.
    EXPECT_TRUE(platform::PlatformServices::hasPreferencesStore());
    EXPECT_FALSE(platform::PlatformServices::hasDataFolderLookup());

    platform::PlatformServices::reset();
    qputenv("XDG_DATA_HOME", previousData);
    qputenv("XDG_CONFIG_HOME", previousConfig);
}
#endif

}  // namespace
}  // namespace quorvane::ui
