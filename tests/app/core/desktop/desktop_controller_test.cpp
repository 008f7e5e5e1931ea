/*
 * Checks the desktop settings: start at login, hiding to the tray, connecting by itself and the
 * one-time tray hint. The controller sits between a preferences store, the system's login entry
 * and the window host, and a test changes one of these and reads the effect on the others. The
 * store and login entry outlive each controller, so building a second one stands for the next
 * start of the client. Messages to the window host arrive later than the call that caused them, so
 * tests wait for them before looking.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/desktop_controller.h"
#include "core/failure_texts.h"
#include "support/qt/fake_autostart_entry.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/scripted_window_host.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"

namespace quorvane::testing {
namespace {

using core::DesktopController;
using core::DesktopPreferences;

const QString kKey = QString::fromLatin1(DesktopPreferences::kKey);
// Has to differ from the path in the test of a moved program, because the controller compares the
// entry with this one.
const QString kProgram = QStringLiteral("C:\\Programs\\quorvane\\quorvane.exe");

class DesktopControllerTest : public ::testing::Test {
protected:
    // Builds a controller without loading it, which the test of an interrupted load needs.
    std::unique_ptr<DesktopController> make(bool trayAvailable = true) {
        core::DesktopControllerOptions options;
        options.store = store;
        options.autostart = autostart;
        options.programPath = kProgram;
        options.trayAvailable = trayAvailable;
        options.messenger = &messenger;
        return std::make_unique<DesktopController>(std::move(options));
    }

    // Returns once the stored settings and the login entry have been read. The "configure" message
    // to the window host may still be on its way then.
    std::unique_ptr<DesktopController> loaded(bool trayAvailable = true) {
        auto controller = make(trayAvailable);
        waitForTask(controller->load());
        return controller;
    }

    // Tells nothing stored apart from defaults stored: the first gives an empty optional, the
    // second a value equal to the defaults.
    std::optional<DesktopPreferences> stored() const {
        if (!store->values.contains(kKey)) {
            return std::nullopt;
        }
        return DesktopPreferences::fromJson(store->values.value(kKey));
    }

    // Shared with each controller made in a test, so what one writes the next one reads.
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<FakeAutostartEntry> autostart = std::make_shared<FakeAutostartEntry>();
    messenger::BinaryMessenger messenger;
    ScriptedWindowHost host{&messenger};
};

TEST_F(DesktopControllerTest, EverythingIsOffUntilTheUserTurnsItOn) {
    auto controller = loaded();
    EXPECT_TRUE(controller->isLoaded());
    EXPECT_EQ(controller->preferences(), DesktopPreferences{});
    EXPECT_FALSE(controller->autostartEnabled());
    EXPECT_TRUE(controller->autostartAvailable());
    // The window host is told even when the setting is off, so it does not have to assume a
    // default of its own.
    ASSERT_TRUE(waitUntil([&] { return host.count("configure") == 1; }));
    EXPECT_EQ(host.calls, QStringList{"configure hideOnClose=false"});
    // Nothing was written on the way.
    EXPECT_FALSE(store->values.contains(kKey));
    EXPECT_TRUE(autostart->writes.empty());
}

TEST_F(DesktopControllerTest, TheWindowHidesOnCloseOnlyWhenWantedAndThereIsATray) {
    struct Case {
        bool wanted;
        bool tray;
        bool hides;
    };
    // Hiding needs both: of the four combinations only wanted with a tray gives true. Without a
    // tray a hidden window could not be brought back from one, so the wish is kept but not acted
    // on.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "wanted " << c.wanted << ", tray " << c.tray);
        DesktopPreferences preferences;
        preferences.hideToTray = c.wanted;
        store->values.insert(kKey, preferences.toJson());
        // Starts the count afresh, so that one "configure" below means the one sent by this pass's
        // controller.
        host.calls.clear();
        auto controller = loaded(c.tray);
        EXPECT_EQ(controller->hidesOnClose(), c.hides);
        ASSERT_TRUE(waitUntil([&] { return host.count("configure") == 1; }));
        EXPECT_EQ(host.hideOnClose, c.hides);
    }
}

TEST_F(DesktopControllerTest,
       AnEntryForAnotherCopyOfTheProgramIsRewrittenAndOneRemovedByHandStaysOff) {
    // An entry that starts the program from another folder. Loading finds that it differs from the
    // command for kProgram and writes it anew, leaving start at login switched on.
    autostart->stored = autostart->commandFor("D:\\old place\\quorvane.exe");
    auto moved = loaded();
    EXPECT_TRUE(moved->autostartEnabled());
    EXPECT_EQ(autostart->stored, autostart->commandFor(kProgram.toStdString()));

    // The same program: nothing is written again.
    autostart->writes.clear();
    // The entry now matches, so this load must leave the writes, just cleared, empty.
    auto same = loaded();
    EXPECT_TRUE(same->autostartEnabled());
    EXPECT_TRUE(autostart->writes.empty());

    // Removed by hand while the client runs: the switch follows once it looks again.
    autostart->stored.reset();
    // The controller learns of a change made from outside when it is asked to look again; until
    // then its switch shows the earlier state.
    same->refreshAutostart();
    EXPECT_FALSE(same->autostartEnabled());
    // An absent entry is taken as the user's wish, not as damage: a new start does not put it
    // back, and there is still no write.
    auto later = loaded();
    EXPECT_FALSE(later->autostartEnabled());
    EXPECT_TRUE(autostart->writes.empty());
}

TEST_F(DesktopControllerTest, TurningStartAtLoginOnAndOffChangesTheSystemsEntry) {
    auto controller = loaded();
    controller->setAutostart(true);
    EXPECT_TRUE(controller->autostartEnabled());
    // The path is quoted so that one with spaces remains a single argument, and the flag after it
    // lets the program tell a start at login from one by hand.
    EXPECT_EQ(autostart->stored, "\"" + kProgram.toStdString() + "\" --autostart");
    controller->setAutostart(false);
    EXPECT_FALSE(controller->autostartEnabled());
    EXPECT_EQ(autostart->stored, std::nullopt);
    EXPECT_EQ(controller->failureCount(), 0u);
}

TEST_F(DesktopControllerTest, AnEntryThatCannotBeChangedSaysWhyAndTheSwitchShowsWhatIsThere) {
    // The log is shared by the whole process, so entries from earlier tests have to go before the
    // newest one is checked.
    core::FailureLog::shared().clear();
    auto controller = loaded();
    // Set after loading, so the entry was read normally and it is the change alone that fails. The
    // switch then shows the entry as it is, off, and not what was asked for.
    autostart->failChanges = true;
    controller->setAutostart(true);
    EXPECT_FALSE(controller->autostartEnabled());
    EXPECT_EQ(controller->failureCount(), 1u);
    // The user reads what to do; the system's words go to the failure log.
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("无法开启开机自动启动，请检查系统是否允许本程序修改启动项后重试。"));
    ASSERT_FALSE(core::FailureLog::shared().recent().isEmpty());
    EXPECT_EQ(core::FailureLog::shared().recent().front().raw, "cannot write memory");

    // An entry that cannot even be read is not offered, and the reason is kept.
    autostart->failReads = true;
    // When reading fails, the switch is reported as unavailable, with a text that is kept apart
    // from the error message of a failed change.
    auto unreadable = loaded();
    EXPECT_FALSE(unreadable->autostartAvailable());
    EXPECT_EQ(unreadable->autostartProblem(),
              QStringLiteral("请检查系统是否允许本程序读取启动项，然后重新打开此页。"));
    EXPECT_EQ(core::FailureLog::shared().recent().front().raw, "cannot read memory");
    // Read again and failing the same way, it is logged once.
    const auto logged = core::FailureLog::shared().recent().size();
    // The same failure a second time leaves the log at its former size, so repeated looks do not
    // push other failures out.
    unreadable->refreshAutostart();
    EXPECT_EQ(core::FailureLog::shared().recent().size(), logged);
}

// Both settings go into one stored record, so saving the second must not lose the first. Hiding
// also concerns the window host and is passed on without waiting for a restart.
TEST_F(DesktopControllerTest, TheTwoSwitchesAreStoredAndHidingTellsTheHostAtOnce) {
    auto controller = loaded();
    ASSERT_TRUE(waitUntil([&] { return host.count("configure") == 1; }));
    waitForTask(controller->setAutoConnect(true));
    waitForTask(controller->setHideToTray(true));
    // The first "configure" came from loading, the second from setHideToTray.
    ASSERT_TRUE(waitUntil([&] { return host.count("configure") == 2; }));
    EXPECT_TRUE(host.hideOnClose);
    ASSERT_TRUE(stored().has_value());
    EXPECT_TRUE(stored()->autoConnect);
    EXPECT_TRUE(stored()->hideToTray);

    // The next start reads them back.
    auto next = loaded();
    EXPECT_TRUE(next->preferences().autoConnect);
    EXPECT_TRUE(next->preferences().hideToTray);
}

TEST_F(DesktopControllerTest, AChangeTheStoreRefusesIsUndoneAndReported) {
    auto controller = loaded();
    // Switched on after loading, so the controller starts from good defaults and fails at the
    // first save.
    store->failWrites = true;
    // The change is applied first and taken back when the save fails. The window host hears false
    // from loading, true from the change and false again from the undo, which makes the three
    // messages counted below.
    waitForTask(controller->setHideToTray(true));
    EXPECT_FALSE(controller->preferences().hideToTray);
    EXPECT_FALSE(controller->hidesOnClose());
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("设置保存失败，请稍后重试。"));
    waitForTask(controller->setAutoConnect(true));
    EXPECT_FALSE(controller->preferences().autoConnect);
    // Each failure counts, so the user hears of each.
    EXPECT_EQ(controller->failureCount(), 2u);
    // The host was told to hide, then not to.
    ASSERT_TRUE(waitUntil([&] { return host.count("configure") == 3; }));
    EXPECT_FALSE(host.hideOnClose);
}

// Damage costs as little as possible: text that is no JSON gives the defaults, and a single bad
// field falls back alone. A store that cannot be read must still let loading finish.
TEST_F(DesktopControllerTest, DamagedOrUnreadableStoredPreferencesGiveTheDefaults) {
    store->values.insert(kKey, QStringLiteral("{not json"));
    EXPECT_EQ(loaded()->preferences(), DesktopPreferences{});
    // "yes" is a string and not a boolean, so autoConnect becomes false, while hideToTray next to
    // it keeps its true.
    store->values.insert(kKey, QStringLiteral("{\"autoConnect\":\"yes\",\"hideToTray\":true}"));
    EXPECT_FALSE(loaded()->preferences().autoConnect);
    EXPECT_TRUE(loaded()->preferences().hideToTray);
    store->failReads = true;
    auto unreadable = loaded();
    EXPECT_TRUE(unreadable->isLoaded());
    EXPECT_EQ(unreadable->preferences(), DesktopPreferences{});
}

// Taking the hint uses it up: the first call returns true, the next false. The fact is also
// stored, so a later start of the client stays silent too.
TEST_F(DesktopControllerTest, TheWayBackFromTheTrayIsExplainedOnceEver) {
    auto controller = loaded();
    int heard = 0;
    QObject::connect(controller.get(), &DesktopController::hiddenToTray, [&heard] { ++heard; });
    waitForTask(host.hideToTray());
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(controller->takeTrayHint());
    EXPECT_FALSE(controller->takeTrayHint());
    // The save runs on after takeTrayHint() has returned. Without this wait the new controller
    // below could read the store before the flag is in it.
    ASSERT_TRUE(waitUntil([&] { return stored().has_value() && stored()->trayHintShown; }));
    EXPECT_FALSE(loaded()->takeTrayHint());
}

TEST_F(DesktopControllerTest, ShowingAndEndingGoToTheHost) {
    auto controller = loaded();
    controller->showWindow();
    controller->quit();
    // "quit" is asked for last, so once it has arrived "show" has arrived too.
    ASSERT_TRUE(waitUntil([&] { return host.count("quit") == 1; }));
    // Skips the first call, the "configure" that loading sends.
    EXPECT_EQ(host.calls.mid(1), (QStringList{"show", "quit"}));
}

TEST_F(DesktopControllerTest, AControllerGoneWhileLoadingIsLeftAlone) {
    auto controller = make();
    // Starts loading without waiting for it, so that the controller can be destroyed halfway. The
    // outcome is held apart from the controller and can be polled afterwards; it has to end
    // without an exception.
    auto outcome = startTask(controller->load());
    controller.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, nullptr);
}

}  // namespace
}  // namespace quorvane::testing
