/*
 * Drives the update page through a harness that pairs a scripted HTTP server with recorders for
 * started installers, requests to quit and notices sent while out of sight. A typical test
 * registers answers, opens the page with a manifest, presses a card's button and spins the event
 * loop until the card stops working or a quit is recorded. Only then does it read the card's
 * texts, the files on disk and the server's request log. Routes and harness settings have to be in
 * place before the page opens or the button is pressed. Tests that close the page delete the
 * harness's screen and null the pointer, since the cards go with it.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/failure_texts.h"
#include "features/update/release_card.h"
#include "support/qt/wait_until.h"
#include "ui_test_support.h"
#include "update_test_support.h"
#include "widgets/filled_button.h"
#include "widgets/progress_ring.h"
#include "widgets/surfaces.h"

namespace quorvane::testing {
namespace {

using ui::update::ReleaseCard;
using ui::update::UpdateScreen;

// Keeps the order in which the card holds its pills, so one test can compare the whole list and
// another can look for a single label.
QStringList pillTexts(const ReleaseCard* card) {
    QStringList texts;
    for (const ui::StatusPill* pill : card->pills()) {
        texts.append(pill->label());
    }
    return texts;
}

// The channels keep their order, which is what lets h.card(i) stand for the i-th channel passed
// in. Starting from Json::array() makes an empty vector an empty list rather than null. The fixed
// generatedAt is what the header pill later shows as 2025-03-07 09:05.
Json manifestOf(const std::vector<Json>& channels) {
    Json list = Json::array();
    for (const Json& channel : channels) {
        list.push_back(channel);
    }
    return Json{{"generatedAt", "2025-03-07T09:05:00Z"}, {"channels", list}};
}

// GoogleTest builds this fixture anew for each test, so routes, recorded starts and the download
// folder do not carry over. The artifact is 300 KB, or 307200 bytes, so a transfer that stalls
// after 100 KB stands at one third.
class UpdateScreenTest : public ::testing::Test {
protected:
    UpdateHarness h;
    Artifact artifact{300 * 1024};
};

TEST_F(UpdateScreenTest, TheManifestIsPendingThenFailedThenCheckedAgainWithANewRequest) {
    h.server.on("GET", "/api/releases",
                ScriptedResponse::json(503, Json{{"message", "服务暂时不可用"}}));
    // Held before the page opens. Otherwise the 503 could arrive before the checks below see the
    // Pending state.
    h.server.holdAnswers();
    UpdateScreen* screen = h.openAsIs(false, false);
    ASSERT_TRUE(h.server.waitForRequests(1));
    EXPECT_EQ(screen->state(), UpdateScreen::State::Pending);
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_FALSE(screen->failedCard()->isVisible());
    EXPECT_FALSE(screen->header()->isVisible());
    // The manifest has to be readable without a session, so the request must carry no
    // authorization header.
    EXPECT_FALSE(h.server.requests().at(0).hasHeader("authorization"));

    h.server.releaseAnswers();
    ASSERT_TRUE(waitUntil([&] { return screen->state() == UpdateScreen::State::Failed; }));
    EXPECT_TRUE(screen->failedCard()->isVisible());
    EXPECT_FALSE(screen->spinner()->isVisible());
    EXPECT_EQ(screen->failedCard()->title(), "检查失败");
    EXPECT_EQ(screen->failedCard()->subtitle(), "服务暂时不可用");
    EXPECT_EQ(screen->retryButton()->text(), "重新检查");

    // Drops the 503 answer so that the retry can only meet the new one. The request log is not
    // cleared with the routes, which is why two requests are counted below.
    h.server.clearRoutes();
    h.server.on("GET", "/api/releases",
                ScriptedResponse::json(200, manifestOf({releaseChannel("windows", artifact),
                                                        releaseChannel("android", artifact)})));
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->state() == UpdateScreen::State::Done; }));
    EXPECT_EQ(h.server.requestsTo("/api/releases").size(), 2);
    EXPECT_TRUE(screen->header()->isVisible());
    EXPECT_FALSE(screen->failedCard()->isVisible());
    EXPECT_EQ(screen->header()->title(), "应用更新");
    // The time comes from the manifest's generatedAt, 2025-03-07T09:05:00Z, cut to the minute.
    EXPECT_EQ(screen->headerPills().at(0)->label(), "发布于 2025-03-07 09:05");
    EXPECT_EQ(screen->headerPills().at(1)->label(), "可复制下载地址");
    ASSERT_EQ(screen->cards().size(), 2);
    EXPECT_EQ(h.card(0)->card()->title(), "Windows 最新版本");
    EXPECT_EQ(h.card(1)->card()->title(), "Android 最新版本");
}

TEST_F(UpdateScreenTest, AWindowsCardShowsEveryLine) {
    Json windows = releaseChannel("windows", artifact);
    // This card is only displayed, never downloaded, so its digest and size need not match the
    // artifact. The digest is shown as its first and last twelve characters, and 5242880 / (1024 *
    // 1024) gives 5.0 MB.
    windows["sha256"] = std::string(64, 'a');
    windows["sizeBytes"] = 5242880;
    h.open(true, manifestOf({windows}));
    ReleaseCard* card = h.card(0);
    ASSERT_NE(card, nullptr);
    // The title follows the forced flag given to the page, not a field of the manifest.
    EXPECT_EQ(h.screen->header()->title(), "需要更新后继续使用");
    EXPECT_EQ(card->card()->subtitle(), "quorvane-setup-1.0.23.exe · 5.0 MB");
    EXPECT_EQ(card->digestLabel()->text(), "校验值：aaaaaaaaaaaa...aaaaaaaaaaaa");
    EXPECT_EQ(card->verifiedLabel()->text(), "更新时间：2025-03-07 09:05");
    EXPECT_EQ(pillTexts(card),
              (QStringList{"版本 1.0.23", "灰度 100%", "当前可更新", "最低 1.0.20"}));
    // A forced page alone brings no warning line. That takes forceUpgrade on the channel itself,
    // and then the label exists instead of being null.
    EXPECT_EQ(card->warningLabel(), nullptr);
    EXPECT_FALSE(card->progressBar()->isVisible());
    EXPECT_FALSE(card->statusLabel()->isVisible());
    ASSERT_NE(card->mainButton(), nullptr);
    EXPECT_EQ(card->mainButton()->text(), "下载并安装");
    EXPECT_TRUE(card->mainButton()->isEnabled());
    EXPECT_TRUE(card->copyButton()->isEnabled());
}

TEST_F(UpdateScreenTest, AnAndroidCardCannotBeInstalledHere) {
    h.open(false, manifestOf({releaseChannel("android", artifact)}));
    ReleaseCard* card = h.card(0);
    EXPECT_EQ(card->card()->title(), "Android 最新版本");
    // A channel for another platform keeps its main button, relabelled and disabled. Copying needs
    // only an address, so it stays available.
    EXPECT_EQ(card->mainButton()->text(), "非当前平台");
    EXPECT_FALSE(card->mainButton()->isEnabled());
    EXPECT_TRUE(card->copyButton()->isEnabled());
}

TEST_F(UpdateScreenTest, OutsideTheRolloutTheAddressCanStillBeCopied) {
    Json windows = releaseChannel("windows", artifact);
    // Eligibility is what disables the button and adds the uncovered pill; the percentage has a
    // pill of its own.
    windows["rolloutEligible"] = false;
    windows["rolloutPercent"] = 20;
    h.open(false, manifestOf({windows}));
    ReleaseCard* card = h.card(0);
    EXPECT_TRUE(pillTexts(card).contains("灰度未覆盖"));
    EXPECT_TRUE(pillTexts(card).contains("灰度 20%"));
    EXPECT_EQ(card->mainButton()->text(), "下载并安装");
    EXPECT_FALSE(card->mainButton()->isEnabled());
    ASSERT_TRUE(card->copyButton()->isEnabled());
    card->copyButton()->click();
    // The manifest holds a path relative to the server, but the clipboard must get a full address
    // that works outside the application.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              h.server.origin() + "/api/releases/download/windows");
    ASSERT_TRUE(h.snacks->current().has_value());
    EXPECT_EQ(h.snacks->current()->text, "下载地址已复制。");
    // Copying must not touch the download route.
    EXPECT_TRUE(h.server.requestsTo("/api/releases/download/windows").isEmpty());
}

TEST_F(UpdateScreenTest, WhereTheCardDownloadsFrom) {
    Json emptyUrl = releaseChannel("windows", artifact);
    emptyUrl["downloadUrl"] = "";
    Json absentUrl = releaseChannel("windows", artifact);
    Json absolute = releaseChannel("windows", artifact);
    absolute["downloadUrl"] = "https://cdn.elsewhere.example/q/setup.exe";
    Json noAddress = releaseChannel("android", artifact);
    noAddress.erase("downloadPath");
    // The order matters below: cards 0 and 3 end up without an address, card 1 falls back to
    // downloadPath, and card 2 brings its own absolute address.
    h.open(false, manifestOf({emptyUrl, absentUrl, absolute, noAddress}));
    ASSERT_EQ(h.screen->cards().size(), 4);

    // Without an address the two buttons are not created at all, so their accessors return null
    // and the unpublished label takes their place. Card 3 is an Android channel, which shows that
    // this goes ahead of the wrong-platform button.
    for (int index : {0, 3}) {
        ReleaseCard* card = h.card(index);
        EXPECT_EQ(card->downloadUrl(), std::nullopt) << index;
        ASSERT_NE(card->unpublishedLabel(), nullptr) << index;
        EXPECT_EQ(card->unpublishedLabel()->text(), "当前平台暂未公开下载。");
        EXPECT_EQ(card->mainButton(), nullptr) << index;
        EXPECT_EQ(card->copyButton(), nullptr) << index;
    }
    // With no downloadUrl in the channel, downloadPath is joined to the server's origin.
    EXPECT_EQ(h.card(1)->downloadUrl(), h.server.origin() + "/api/releases/download/windows");
    EXPECT_EQ(h.card(1)->unpublishedLabel(), nullptr);
    // An absolute address is used as it stands, even on another host, and is not joined to the
    // origin.
    EXPECT_EQ(h.card(2)->downloadUrl(), "https://cdn.elsewhere.example/q/setup.exe");
}

TEST_F(UpdateScreenTest, AForcedWindowsChannelWarnsWhetherThePageIsForcedOrNot) {
    Json windows = releaseChannel("windows", artifact);
    windows["forceUpgrade"] = true;
    Json android = releaseChannel("android", artifact);
    android["forceUpgrade"] = true;
    for (bool forced : {true, false}) {
        // Each pass gets a harness of its own, so the second page does not share a window, server
        // or request log with the first. The fixture's harness stays unopened here.
        UpdateHarness harness;
        harness.open(forced, manifestOf({windows, android}));
        ReleaseCard* win = harness.card(0);
        ReleaseCard* droid = harness.card(1);
        ASSERT_NE(droid, nullptr);
        EXPECT_TRUE(pillTexts(win).contains("强制升级")) << forced;
        ASSERT_NE(win->warningLabel(), nullptr) << forced;
        EXPECT_EQ(win->warningLabel()->text(),
                  "当前平台已启用强制升级，请先完成更新后再继续使用。");
        EXPECT_TRUE(win->warningLabel()->isVisible());
        EXPECT_GE(win->warningLabel()->font().weight(), QFont::Bold);
        EXPECT_EQ(win->warningLabel()->palette().color(QPalette::WindowText), ui::palette::kDanger);
        EXPECT_TRUE(pillTexts(droid).contains("强制升级")) << forced;
        // The warning tells the user to update the current platform, so a forced Android channel
        // gets the pill but not the line.
        EXPECT_EQ(droid->warningLabel(), nullptr) << forced;
    }
}

TEST_F(UpdateScreenTest, DownloadsChecksAndStartsTheInstallerFromThePrivateFolder) {
    Json windows = releaseChannel("windows", artifact);
    // The name mixes both separators and a parent step. Only its last component,
    // quorvane-setup-1.0.23.exe, may reach the disk, or the manifest could place the file outside
    // the private folder.
    windows["artifactName"] = "builds\\win/x64\\..\\quorvane-setup-1.0.23.exe";
    // Hex digests may come in upper case, so the comparison with the computed digest must ignore
    // case.
    windows["sha256"] = artifact.sha256.toUpper().toStdString();
    // 300 KB in pieces of 32 KB makes ten pieces, the last one shorter. The small delay between
    // them gives the bar intermediate values to report.
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes)
                    .inPieces(32 * 1024, std::chrono::milliseconds(2)));
    h.open(false, manifestOf({windows}));
    ReleaseCard* card = h.card(0);

    QList<double> fractions;
    // Connected before the press so that no early value is missed. The bar counts in thousandths,
    // so 1000 is recorded as 1.0.
    QObject::connect(card->progressBar(), &QProgressBar::valueChanged, card,
                     [&](int value) { fractions.append(value / 1000.0); });
    card->mainButton()->click();
    // These checks run without a turn of the event loop, so the click itself must lock both
    // buttons before it returns. Otherwise a quick second press could start another download.
    EXPECT_TRUE(card->isWorking());
    EXPECT_EQ(card->mainButton()->text(), "正在处理...");
    EXPECT_FALSE(card->mainButton()->isEnabled());
    EXPECT_FALSE(card->copyButton()->isEnabled());
    EXPECT_TRUE(card->progressBar()->isVisible());
    EXPECT_EQ(card->statusLabel()->text(), "正在下载更新包...");

    // The quit is scheduled after the installer has been started, so once it is recorded the list
    // of starts and the file on disk are settled.
    ASSERT_TRUE(waitUntil([&] { return h.quits == 1; }));
    // Asking for the folder again must give the same path the card used, without emptying it.
    const QString installer =
        ui::update::preparePrivateDownloadFolder(h.downloads.path()) + "/quorvane-setup-1.0.23.exe";
    ASSERT_EQ(h.started.size(), 1);
    EXPECT_EQ(h.started.at(0).first, installer);
    // Inno Setup switches: no wizard pages, no message boxes, no restart of the machine, and
    // applications that hold files to be replaced are closed, by force if needed.
    EXPECT_EQ(h.started.at(0).second,
              (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                           "/FORCECLOSEAPPLICATIONS"}));
    QFile file(installer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), artifact.bytes);
#ifndef Q_OS_WIN
    // Runnable by its owner only, in a folder only its owner can write. (Windows keeps that in
    // the profile's access list, not in mode bits.)
    EXPECT_EQ(QFileInfo(installer).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // In Qt's flags the mask 0x0777 keeps the user, group and other digits and drops the separate
    // owner digit. Equality with 0x0700, the three user flags, therefore also proves that group
    // and others have no access.
    EXPECT_EQ(QFileInfo(h.folder()).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif
    // Only plain files are listed, so the private subfolder does not count. No copy of the
    // installer may lie loose in the outer folder.
    EXPECT_EQ(QDir(h.downloads.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(card->statusText(), "下载完成，正在打开安装程序...");
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    // Until the application ends, a second press starts nothing.
    EXPECT_TRUE(card->isWorking());
    EXPECT_FALSE(card->mainButton()->isEnabled());
}

TEST_F(UpdateScreenTest, AFailedDownloadShowsItsReasonAndEnablesTheButtonsAgain) {
    h.server.on("GET", "/api/releases/download/windows", ScriptedResponse::status(404));
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }));
    EXPECT_EQ(card->statusLabel()->text(), "更新失败：下载失败（404）");
    EXPECT_TRUE(card->statusLabel()->isVisible());
    EXPECT_FALSE(card->progressBar()->isVisible());
    EXPECT_TRUE(card->mainButton()->isEnabled());
    EXPECT_EQ(card->mainButton()->text(), "下载并安装");
    EXPECT_TRUE(card->copyButton()->isEnabled());
    EXPECT_TRUE(h.started.isEmpty());
    EXPECT_EQ(h.quits, 0);
    // On screen, the card says it; nothing goes to the tray.
    EXPECT_TRUE(h.endedOutOfSight.isEmpty());

    // The same failure with the window in the tray is told there.
    h.window.hide();
    card->mainButton()->click();
    // Waits for both the notice and the end of the work, so the order in which the card does the
    // two does not matter.
    ASSERT_TRUE(waitUntil([&] { return !h.endedOutOfSight.isEmpty() && !card->isWorking(); }));
    EXPECT_EQ(
        h.endedOutOfSight,
        (QList<std::pair<bool, QString>>{{false, QStringLiteral("更新失败：下载失败（404）")}}));
}

TEST_F(UpdateScreenTest, AnInstallerThatCannotStartLeavesTheApplicationRunning) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes));
    // Makes the harness report a failed start. The attempt is still recorded, which is why one
    // start is counted below although nothing runs.
    h.startFailure = QStringLiteral("No such file or directory");
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }));
    // The user reads what to do; the system's words are kept for the diagnostics page.
    EXPECT_EQ(card->statusText(),
              "更新失败：无法启动安装程序，请确认安全软件没有拦截它，然后重试。");
    // The log is shared by the whole process and may already hold entries from earlier tests, so
    // the check relies on the newest one being at the front.
    ASSERT_FALSE(core::FailureLog::shared().recent().isEmpty());
    EXPECT_EQ(core::FailureLog::shared().recent().front().raw, "No such file or directory");
    EXPECT_EQ(core::FailureLog::shared().recent().front().site, core::FailureSite::Update);
    EXPECT_EQ(h.started.size(), 1);
    // Nothing ends the application: the end is only ever scheduled after a start.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.quits, 0);
}

TEST_F(UpdateScreenTest, ABuildThatNamesItsPublisherRunsNoInstallerWithoutItsSignature) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes));
    // Naming a publisher switches the signature check on. The other tests leave it unset, and
    // there a matching size and digest are enough to start the file.
    h.expectedPublisher = QStringLiteral("quorvane test publisher");
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }));
#ifdef Q_OS_WIN
    // The download is no program at all, so it carries no signature.
    EXPECT_EQ(card->statusText(),
              "更新失败：安装包没有数字签名，无法确认来自本软件的发布者，"
              "已拒绝运行。请从官方渠道重新下载。");
#else
    // Where signatures cannot be checked, the installer is refused rather than started unchecked.
    EXPECT_EQ(card->statusText(),
              "更新失败：此系统无法检查安装包的数字签名，已拒绝运行。请从官方渠道下载并手动安装。");
#endif
    EXPECT_TRUE(h.started.isEmpty());
    // Gives a wrongly scheduled quit the chance to run, since without this turn the zero below
    // would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.quits, 0);
    // A refused installer is not kept to be offered again.
    EXPECT_EQ(QDir(h.folder()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(card->mainButton()->isEnabled());
}

TEST_F(UpdateScreenTest, OpeningThePageRemovesTheInstallersNoLongerNeeded) {
    // The folder is filled before the page opens, because opening is what triggers the removal.
    const QString folder = ui::update::preparePrivateDownloadFolder(h.downloads.path());
    // The manifest offers 1.0.23, so the installers of 1.0.21 and 1.0.22 have to go, while the
    // .part file belongs to the offered release.
    for (const char* name : {"quorvane-setup-1.0.21.exe", "quorvane-setup-1.0.23.exe.part",
                             "quorvane-setup-1.0.22.exe"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    // The offered release's partial file stays for the download to resume.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"quorvane-setup-1.0.23.exe.part"});
}

TEST_F(UpdateScreenTest, AFolderThatCannotBeMadePrivateFailsTheCard) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes));
    ASSERT_TRUE(QDir().mkpath(h.downloads.filePath("quorvane")));
    // A plain file takes the place where the private folder should be, so the folder cannot be
    // created there. Its parent has to exist first, or the file could not be opened.
    QFile planted(h.folder());
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }));
    EXPECT_EQ(card->statusText(),
              "更新失败：无法保存更新包，请检查磁盘空间和下载文件夹的权限后重试。");
    // The folder is prepared before the request is sent, so a failure there costs no transfer.
    EXPECT_TRUE(h.server.requestsTo("/api/releases/download/windows").isEmpty());
    EXPECT_TRUE(h.started.isEmpty());
}

TEST_F(UpdateScreenTest, ReportsAfterThePageWasClosedAreDropped) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes).stallAfter(100 * 1024));
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    // The transfer halts at 100 of 300 KB, about 0.333, so 0.3 is passed only near the end of what
    // arrives. Until the first report there is no progress value, hence the fallback to 0.
    ASSERT_TRUE(waitUntil([&] { return card->progress().value_or(0) > 0.3; }));
    EXPECT_TRUE(card->progressBar()->isVisible());
    EXPECT_NEAR(card->progressBar()->value() / 1000.0, 1.0 / 3.0, 0.01);
    EXPECT_EQ(card->statusText(), "正在下载更新包... 100 KB / 300 KB");
    // The page goes while the body is still out; its end, whatever it is, touches nothing.
    delete h.screen;
    h.screen = nullptr;
    h.server.dropConnections();
    ASSERT_TRUE(h.server.waitForOpenConnections(0));
    // Several turns let callbacks queued by the broken connection arrive. One that still reached
    // the deleted page or card would touch freed memory.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(h.started.isEmpty());
}

TEST_F(UpdateScreenTest, LeavingThePageGivesItsDownloadUpAndTheNextPressResumesIt) {
    // The first transfer goes silent midway with its connection open; the second one completes.
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes).stallAfter(100 * 1024));
    // Answers registered for the same route are served in turn: the first request gets the
    // stalling one, the second this one.
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes));
    // Far longer than the waits below: only giving the download up can close its connection.
    h.downloadIdleLimit = std::chrono::minutes(2);
    const Json manifest = manifestOf({releaseChannel("windows", artifact)});
    h.open(false, manifest);
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return card->progress().value_or(0) > 0.3; }));
    ASSERT_EQ(h.server.openConnectionCount(), 1);

    delete h.screen;
    h.screen = nullptr;

    // Twenty seconds is well under the idle limit of two minutes, so a connection closed in time
    // was closed by the page's deletion and not by a timeout.
    EXPECT_TRUE(h.server.waitForOpenConnections(0, std::chrono::seconds(20)));
    // All the bytes received must be on disk, because the size of this file decides where the next
    // request starts.
    EXPECT_EQ(QFileInfo(h.folder() + "/quorvane-setup-1.0.23.exe.part").size(), 100 * 1024);
    EXPECT_TRUE(h.started.isEmpty());

    // Back on the page, a press takes up the file where the first download left it.
    h.open(false, manifest);
    card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.quits == 1; }));
    ASSERT_EQ(h.started.size(), 1);
    QFile installer(h.started.at(0).first);
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    // The kept 102400 bytes and the 204800 fetched later must join into the original 307200
    // without a gap or overlap.
    EXPECT_EQ(installer.readAll(), artifact.bytes);
    QList<std::optional<QByteArray>> ranges;
    for (const RecordedRequest& request : h.server.requestsTo("/api/releases/download/windows")) {
        ranges.append(request.header("range"));
    }
    // The first request asks for the whole file and has no range header. The second starts at 100
    // * 1024 = 102400, the first byte not yet on disk.
    EXPECT_EQ(ranges, (QList<std::optional<QByteArray>>{std::nullopt, "bytes=102400-"}));
}

TEST_F(UpdateScreenTest, AnInstallerStartsOnlyFromACardOnScreen) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes)
                    .inPieces(32 * 1024, std::chrono::milliseconds(5)));
    h.open(false, manifestOf({releaseChannel("windows", artifact)}));
    ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    // Hiding the page only once bytes have arrived makes sure the download began in sight and
    // finishes out of sight.
    ASSERT_TRUE(waitUntil([&] { return card->progress().value_or(0) > 0; }));

    // Out of sight (the page on its way out, the window in the tray) when the file is ready:
    // nothing starts, and nothing ends the application.
    h.screen->hide();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }));
    // The final name without .part shows that the download was completed and kept, although
    // nothing was started.
    EXPECT_TRUE(QFile::exists(h.folder() + "/quorvane-setup-1.0.23.exe"));
    EXPECT_TRUE(h.started.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(card->statusText(), "安装包已下载并通过校验，点击“下载并安装”即可开始安装。");
    // The tray hears of it once.
    EXPECT_EQ(h.endedOutOfSight, (QList<std::pair<bool, QString>>{{true, *card->statusText()}}));

    // Back in sight, a press starts the verified installer without downloading it again.
    h.screen->show();
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.quits == 1; }));
    ASSERT_EQ(h.started.size(), 1);
    // Still one request in total, so the second press used the file on disk.
    EXPECT_EQ(h.server.requestsTo("/api/releases/download/windows").size(), 1);
}

TEST_F(UpdateScreenTest, AVerifiedInstallerLeftByAnEarlierVisitIsUsedAndAStaleOneIsNot) {
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes));
    const Json manifest = manifestOf({releaseChannel("windows", artifact)});
    const QString installer =
        ui::update::preparePrivateDownloadFolder(h.downloads.path()) + "/quorvane-setup-1.0.23.exe";
    // inPlace is what lies at the installer's path before the press, and requests is how many
    // downloads that press should cause.
    struct Case {
        const char* name;
        QByteArray inPlace;
        int requests;
    };
    // The same length as the artifact but other content, so only the digest can tell it apart. The
    // third case, cut to 1000 bytes, already differs in size.
    const QByteArray wrong(artifact.bytes.size(), 'x');
    for (const Case& c : {Case{"verified", artifact.bytes, 0}, Case{"wrong digest", wrong, 1},
                          Case{"wrong size", artifact.bytes.left(1000), 1}}) {
        SCOPED_TRACE(c.name);
        // The server's log grows across the passes, so each pass counts only what was added since
        // this point.
        const auto before = h.server.requestsTo("/api/releases/download/windows").size();
        h.started.clear();
        h.quits = 0;
        delete h.screen;
        h.open(false, manifest);
        {
            // Written after the page has opened, so the cleanup on opening cannot remove it first.
            // The block closes the file, which flushes it, before the card reads it.
            QFile file(installer);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.inPlace), c.inPlace.size());
        }
        h.card(0)->mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return h.quits == 1; }));
        EXPECT_EQ(h.server.requestsTo("/api/releases/download/windows").size() - before,
                  c.requests);
        // value(0) gives an empty pair if nothing was started, so the open below fails the test
        // instead of reading past the end of the list.
        QFile started(h.started.value(0).first);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        // Whatever lay there before, the file that is started must hold the artifact's bytes.
        EXPECT_EQ(started.readAll(), artifact.bytes);
    }
}

}  // namespace
}  // namespace quorvane::testing

namespace quorvane::testing {
namespace {

// The answer is held until the page is gone and then let through. The test has no expectation
// after that: getting through the event loop without touching the deleted page is the result.
TEST(UpdateScreenLifetime, AManifestThatArrivesAfterThePageClosedIsDropped) {
    UpdateHarness h;
    h.server.on("GET", "/api/releases",
                ScriptedResponse::json(200, Json{{"channels", Json::array()}}));
    h.server.holdAnswers();
    h.openAsIs(false, false);
    ASSERT_TRUE(h.server.waitForRequests(1));
    delete h.screen;
    h.screen = nullptr;
    h.server.releaseAnswers();
    // Once the connection has closed, the late answer has been dealt with on the network side, and
    // the turns below deliver anything still queued.
    ASSERT_TRUE(h.server.waitForOpenConnections(0));
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace quorvane::testing
