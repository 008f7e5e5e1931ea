/*
 * Shows one release channel and takes its installer from download to start. A press runs
 * _downloadAndInstall, which waits for _downloadRelease, has the file checked and held, and then
 * hands it to _openInstaller, which also schedules the end of the application. The working flag,
 * progress and status text are the card's shared state, and sync() carries them to the widgets
 * after each change. Both coroutines can outlive the card, so they test a QPointer to it after a
 * wait before touching any member.
 */
#include "features/update/release_card.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

#include "core/errors.h"
#include "core/failure_texts.h"
#include "features/update/update_folder.h"
#include "features/update/update_rules.h"
#include "styles/app_theme.h"
#include "widgets/filled_button.h"
#include "widgets/flow_layout.h"
#include "widgets/labels.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::update {

namespace {

// One step is a tenth of a percent: a progress of 0.25 becomes 250.
constexpr int kProgressSteps = 1000;

// A thin rounded bar: the track in the light line colour, the done part in the accent colour.
class ProgressLine : public QProgressBar {
public:
    ProgressLine() {
        setRange(0, kProgressSteps);
        setTextVisible(false);
        setFixedHeight(8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double radius = track.height() / 2;
        painter.setBrush(palette::kTrack);
        painter.drawRoundedRect(track, radius, radius);
        // A QProgressBar that has no value yet reports its minimum minus one, so the share can be
        // slightly below zero; the test below then leaves the track empty.
        const double share = double(value() - minimum()) / double(maximum() - minimum());
        if (share > 0) {
            QRectF done = track;
            // The done part is never narrower than the bar is high, which keeps its ends round: on
            // a bar 200 wide and 8 high, 1% would be 2 wide and is drawn 8 wide.
            done.setWidth(std::max(track.height(), track.width() * share));
            painter.setBrush(palette::kAccent);
            painter.drawRoundedRect(done, radius, radius);
        }
    }
};

// The started process is independent of this one and goes on after the application ends. The
// reason is written only on failure, and `error` may be null.
bool startDetachedProcess(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) {
        return true;
    }
    if (error != nullptr) {
        *error = process.errorString();
    }
    return false;
}

void closeEveryWindowAndExit() {
    // Closed like the user would close them, so the host's own way out runs: proxy off, core
    // stopped, channel and engine released.
    QList<QPointer<QWidget>> windows;
    // The windows are gathered before the first is closed, because closing one may delete others;
    // the QPointer of a deleted window turns null and is skipped below.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->isVisible()) {
            windows.append(window);
        }
    }
    for (const QPointer<QWidget>& window : windows) {
        if (window) {
            window->close();
        }
    }
    // Asked for explicitly, since closing the last window does not end the event loop when
    // quitOnLastWindowClosed is off.
    QCoreApplication::exit(0);
}

}  // namespace

void _openInstaller(const core::InstallerFile& installer, const UpdateScreenOptions& options) {
    // The file sits in a folder only this user can write and is held open against writers, so
    // what was checked is what runs.
    QString error;
    // startProcess and quitApplication are called without a test for empty, so the options must
    // have gone through withDefaults. A failed start throws before the timer is set, which is why
    // the application then stays open.
    if (!options.startProcess(installer.path(), installerArguments(), &error)) {
        throw core::ProcessStartError(error.toStdString());
    }
    // The quit function is copied into the timer's callback, as the options may be gone when the
    // delay has passed.
    QTimer::singleShot(options.quitDelay, qApp, [quit = options.quitApplication] { quit(); });
}

// A single static list, so the returned reference stays valid after the call.
const QStringList& installerArguments() {
    static const QStringList arguments{
        QStringLiteral("/SILENT"),
        QStringLiteral("/SUPPRESSMSGBOXES"),
        QStringLiteral("/NORESTART"),
        QStringLiteral("/CLOSEAPPLICATIONS"),
        QStringLiteral("/FORCECLOSEAPPLICATIONS"),
    };
    return arguments;
}

// Replaces just the functions that are empty, so a caller can set one and keep the rest.
// downloadEnded may stay empty; its callers test for that.
UpdateScreenOptions withDefaults(UpdateScreenOptions options) {
    if (!options.downloadFolder) {
        options.downloadFolder = [] { return preparePrivateDownloadFolder(); };
    }
    if (!options.startProcess) {
        options.startProcess = startDetachedProcess;
    }
    if (!options.quitApplication) {
        options.quitApplication = closeEveryWindowAndExit;
    }
    return options;
}

ReleaseCard::ReleaseCard(core::ReleaseChannel channel,
                         std::shared_ptr<const UpdateScreenOptions> options, QWidget* parent)
    : QWidget(parent), _channel(std::move(channel)), _options(std::move(options)) {
    // Settled once, and it decides the card's shape: without an address there are no buttons, and
    // _main and _copy stay null.
    _downloadUrl = _resolveDownloadUrl(_channel, _options->baseUrl);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    _digest = makeLabel(digestLine(_channel), TextRole::BodySmall, std::nullopt, palette::kMuted);
    _verified =
        makeLabel(verifiedLine(_channel), TextRole::BodySmall, std::nullopt, palette::kMuted);
    column->addWidget(_digest);
    column->addWidget(_verified);

    auto* pillHolder = new QWidget;
    auto* flow = new FlowLayout(pillHolder, 8, 8);
    flow->setContentsMargins(0, 4, 0, 4);
    for (const ReleaseLabel& label : releaseLabels(_channel)) {
        auto* pill = new StatusPill(label.text, label.colors.background, label.colors.foreground);
        flow->addWidget(pill);
        _pills.append(pill);
    }
    column->addWidget(pillHolder);

    if (showsForcedWarning(_channel)) {
        _warning = makeLabel(QStringLiteral("当前平台已启用强制升级，请先完成更新后再继续使用。"),
                             TextRole::BodyMedium, Weight::Bold, palette::kDanger);
        column->addWidget(_warning);
    }

    _progressBar = new ProgressLine;
    column->addWidget(_progressBar);
    _status = makeLabel(QString(), TextRole::BodyMedium, std::nullopt, palette::kInk);
    column->addWidget(_status);

    if (!_downloadUrl) {
        _unpublished = makeLabel(QStringLiteral("当前平台暂未公开下载。"), TextRole::BodyMedium,
                                 std::nullopt, palette::kMuted);
        column->addWidget(_unpublished);
    } else {
        _main = new FilledButton(QString());
        connect(_main, &QPushButton::clicked, this, [this] {
            // Asks the same rule that sync() uses to enable the button, so a click during a
            // running download starts nothing. The returned task is dropped: a QCoro coroutine
            // runs on without it, and its failures end as status text.
            if (mainButtonEnabled(_isWorking, _channel) && _downloadUrl) {
                (void)_downloadAndInstall(QUrl(*_downloadUrl));
            }
        });
        _copy = new QPushButton(QStringLiteral("复制地址"));
        _copy->setProperty("variant", "outlined");
        _copy->setCursor(Qt::PointingHandCursor);
        connect(_copy, &QPushButton::clicked, this, &ReleaseCard::_copyAddress);
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 6, 0, 0);
        row->setSpacing(10);
        row->addWidget(_main, 1);
        row->addWidget(_copy, 1);
        column->addWidget(buttons);
    }

    _card = new SectionCard(releaseTitle(_channel.platform), releaseSubtitle(_channel), content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    // Comes last because it uses the progress bar, status label and buttons created above.
    sync();
}

// Brings the widgets in line with the state fields; any change to _isWorking, _progress or
// _statusText needs a call afterwards to become visible. _copy is used under the test of _main
// because the two are created together.
void ReleaseCard::sync() {
    _progressBar->setVisible(_progress.has_value());
    if (_progress) {
        // Adding 0.5 before the cut rounds to the nearest step: 0.3337 gives 333.7, then 334.2,
        // and so 334.
        _progressBar->setValue(static_cast<int>(*_progress * kProgressSteps + 0.5));
    }
    _status->setVisible(_statusText.has_value());
    _status->setText(_statusText.value_or(QString()));
    if (_main != nullptr) {
        _main->setLabel(mainButtonLabel(_isWorking, _channel));
        _main->setEnabled(mainButtonEnabled(_isWorking, _channel));
        _copy->setEnabled(!_isWorking);
    }
}

void ReleaseCard::_copyAddress() {
    if (_isWorking || !_downloadUrl) {
        return;
    }
    QGuiApplication::clipboard()->setText(*_downloadUrl);
    if (SnackOverlay* snacks = _snackOverlay()) {
        snacks->showMessage(QStringLiteral("下载地址已复制。"));
    }
}

// Looks for an overlay from the nearest claim to the weakest: the one in the options, a direct
// child of the window, one nested deeper, and finally a new one made for the window. Direct
// children go first so that a nested overlay does not win over the window's own.
SnackOverlay* ReleaseCard::_snackOverlay() {
    if (_options->snacks != nullptr) {
        return _options->snacks;
    }
    QWidget* top = window();
    if (auto* found = top->findChild<SnackOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
        return found;
    }
    if (auto* found = top->findChild<SnackOverlay*>()) {
        return found;
    }
    return new SnackOverlay(top);
}

// Runs inside the click until the first wait, so the card shows as working before the handler
// returns. The address is taken by value because a coroutine keeps its parameters in its frame,
// where a reference could dangle after a wait.
QCoro::Task<void> ReleaseCard::_downloadAndInstall(QUrl url) {
    // Everything the steps after a wait need, held here: the card may leave the screen
    // meanwhile, and then nothing of it may be touched.
    const QPointer<ReleaseCard> self(this);
    const std::shared_ptr<const UpdateScreenOptions> options = _options;
    _isWorking = true;
    // Zero rather than none, so the empty bar appears before the first report.
    _progress = 0.0;
    _statusText = QStringLiteral("正在下载更新包...");
    sync();

    // Failures of the steps below, from preparing the folder to starting the installer, are caught
    // once and turned into status text after the try block.
    std::exception_ptr failure;
    try {
        auto downloading = _downloadRelease(url);
        const QString file = co_await std::move(downloading);
        if (!self) {
            co_return;
        }
        _downloader.reset();
        try {
            makeOwnerExecutable(file);
        } catch (const std::runtime_error& error) {
            // The folder helpers throw std::runtime_error; it becomes a core::FileError here as in
            // _downloadRelease, so updateFailedStatus receives one type for both.
            throw core::FileError(error.what());
        }
        // Hashed again and its signature checked through the one handle it is started under.
        std::shared_ptr<core::InstallerFile> installer;
        // Only a refused file is deleted. Other errors pass by this handler and leave it on disk.
        try {
            auto holding =
                core::holdCheckedInstaller(file, _channel.sha256, options->expectedPublisher);
            installer = co_await std::move(holding);
        } catch (const core::ReleaseDownloadException&) {
            // Refused: never kept to be offered again. Nothing holds it any more.
            QFile::remove(file);
            // Goes on to the outer handler, which shows the failure and frees the button.
            throw;
        }
        if (!self) {
            co_return;
        }
        if (!isVisible()) {
            // The page was left while the file was checked. The installer closes every window
            // as it starts; with nothing on screen to explain that, it waits for a press, which
            // finds the verified file in place and downloads nothing.
            _isWorking = false;
            // Returning also gives up this coroutine's hold on the installer, so the next press
            // goes through the whole sequence again, check included.
            _progress.reset();
            _statusText = installerReadyStatus();
            sync();
            if (options->downloadEnded) {
                options->downloadEnded(true, *_statusText);
            }
            co_return;
        }
        _statusText = QStringLiteral("下载完成，正在打开安装程序...");
        sync();
        // `installer` lives in this coroutine until after the call, which keeps the file held
        // during the start. If the start throws, the outer handler makes the card usable again.
        _openInstaller(*installer, *options);
        // The card stays working until the application ends: a second press must not start a
        // second installer.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    _downloader.reset();
    _statusText = updateFailedStatus(failure);
    _isWorking = false;
    _progress.reset();
    sync();
    // A visible card shows the failure itself, so the listener hears of it only when the card is
    // out of sight.
    if (options->downloadEnded && !isVisible()) {
        options->downloadEnded(false, *_statusText);
    }
}

// Prepares the folder and the downloader, then yields the path that downloadAndVerify returns. An
// exception, also one from the folder step, reaches the caller at its co_await.
QCoro::Task<QString> ReleaseCard::_downloadRelease(QUrl url) {
    const QPointer<ReleaseCard> self(this);
    // A copy in the coroutine's frame, because _channel goes away with the card while the download
    // may still be pending.
    const core::ReleaseChannel channel = _channel;
    QString folder;
    try {
        folder = _options->downloadFolder();
    } catch (const std::runtime_error& error) {
        throw core::FileError(error.what());
    }
    const QString destination = QDir(folder).filePath(_destinationFileName(channel.artifactName));
    // Owned by the card and not by this coroutine, so that destroying the card gives up the
    // download.
    _downloader = std::make_unique<core::ReleaseDownloader>(_options->downloader);
    const std::int64_t total = channel.sizeBytes;
    core::ReleaseDownloader::ProgressHandler onProgress =
        [self, total](const core::ReleaseDownloadProgress& report) {
            if (!self) {
                return;
            }
            // Expected between 0 and 1, as sync() scales it to the bar's steps.
            self->_progress = report.fraction();
            self->_statusText = progressStatus(report.receivedBytes, total);
            self->sync();
        };
    auto pending = _downloader->downloadAndVerify(channel, destination, std::move(onProgress), url);
    // Only the result is touched from here on: the card may be gone by the time it comes.
    co_return co_await std::move(pending);
}

}  // namespace quorvane::ui::update
