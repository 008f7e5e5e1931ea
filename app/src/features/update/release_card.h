#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/api_client.h"
#include "core/models.h"
#include "core/release_downloader.h"
#include "core/release_downloader/installer_file.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvane::ui {
class FilledButton;
class SectionCard;
class SnackOverlay;
class StatusPill;
}  // namespace quorvane::ui

namespace quorvane::ui::update {

// The unattended-install switches the installer is started with, in this order.
const QStringList& installerArguments();

// What the update page reaches outside itself; tests replace the parts that would leave the
// process.
struct UpdateScreenOptions {
    // The account service's base URL: the manifest comes from there, and relative download
    // addresses are resolved against its origin.
    QString baseUrl = core::ApiClient::defaultBaseUrl();
    // The folder the installer is saved in; by default this user's private download folder.
    std::function<QString()> downloadFolder;
    // Starts `program` as a new process, not through a shell and without waiting for it; false
    // with the reason in `error` when it cannot be started.
    std::function<bool(const QString& program, const QStringList& arguments, QString* error)>
        startProcess;
    // Ends the application; by default every window is closed the way the user would close it
    // (the host then switches the proxy off and stops the core) and the event loop ends with 0.
    std::function<void()> quitApplication;
    // From the installer's start to the end of the application.
    std::chrono::milliseconds quitDelay{600};
    core::ReleaseDownloader::Options downloader;
    // The publisher whose Authenticode signature an installer must carry before it is started;
    // empty: any installer whose digest matches.
    QString expectedPublisher = core::expectedUpdatePublisher();
    // Where the short notices appear; by default the overlay of the window the page is in.
    SnackOverlay* snacks = nullptr;
    // Hears how a download ended when its page was out of sight (the window in the tray): true
    // with the card's text when the verified installer waits for a press, false with the failure
    // when it failed.
    std::function<void(bool ready, const QString& text)> downloadEnded;
};

// Fills in the defaults of the options left empty.
UpdateScreenOptions withDefaults(UpdateScreenOptions options);

// Starts the held, checked installer with the unattended switches while it is still held, and
// ends the application after the options' delay. Throws core::ProcessStartError with the
// system's reason when it cannot be started; the application then keeps running.
void _openInstaller(const core::InstallerFile& installer, const UpdateScreenOptions& options);

// One release channel: what it is, its labels, and for this platform's release the download,
// check and start of its installer. The download lives as long as the card; the installer is
// started only while the card is on screen.
class ReleaseCard : public QWidget {
    Q_OBJECT
public:
    ReleaseCard(core::ReleaseChannel channel, std::shared_ptr<const UpdateScreenOptions> options,
                QWidget* parent = nullptr);

    const core::ReleaseChannel& channel() const { return _channel; }
    bool isWorking() const { return _isWorking; }
    std::optional<double> progress() const { return _progress; }
    const std::optional<QString>& statusText() const { return _statusText; }
    const std::optional<QString>& downloadUrl() const { return _downloadUrl; }

    SectionCard* card() const { return _card; }
    QLabel* digestLabel() const { return _digest; }
    QLabel* verifiedLabel() const { return _verified; }
    const QList<StatusPill*>& pills() const { return _pills; }
    // None when the channel shows no warning.
    QLabel* warningLabel() const { return _warning; }
    QProgressBar* progressBar() const { return _progressBar; }
    QLabel* statusLabel() const { return _status; }
    // None when the channel has an address.
    QLabel* unpublishedLabel() const { return _unpublished; }
    // None when the channel has no address.
    FilledButton* mainButton() const { return _main; }
    QPushButton* copyButton() const { return _copy; }

    void sync();

private:
    QCoro::Task<void> _downloadAndInstall(QUrl url);
    QCoro::Task<QString> _downloadRelease(QUrl url);
    void _copyAddress();
    SnackOverlay* _snackOverlay();

    core::ReleaseChannel _channel;
    std::shared_ptr<const UpdateScreenOptions> _options;
    // The running download, given up with the card: whoever leaves the page (or signs out)
    // leaves its download too, and no installer starts behind their back.
    std::unique_ptr<core::ReleaseDownloader> _downloader;
    std::optional<QString> _downloadUrl;
    bool _isWorking = false;
    std::optional<double> _progress;
    std::optional<QString> _statusText;

    SectionCard* _card = nullptr;
    QLabel* _digest = nullptr;
    QLabel* _verified = nullptr;
    QList<StatusPill*> _pills;
    QLabel* _warning = nullptr;
    QProgressBar* _progressBar = nullptr;
    QLabel* _status = nullptr;
    QLabel* _unpublished = nullptr;
    FilledButton* _main = nullptr;
    QPushButton* _copy = nullptr;
};

}  // namespace quorvane::ui::update
