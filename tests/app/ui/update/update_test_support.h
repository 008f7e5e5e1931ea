#pragma once

#include <QApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "features/update/release_card.h"
#include "features/update/update_folder.h"
#include "features/update/update_screen.h"
#include "styles/app_theme.h"
#include "support/qt/scripted_http_server.h"
#include "widgets/snack_overlay.h"

namespace quorvane::testing {

using Json = nlohmann::ordered_json;

// A release installer's content and its digest.
struct Artifact {
    QByteArray bytes;
    QString sha256;
    explicit Artifact(int size) {
        bytes.resize(size);
        for (int i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
        }
        sha256 = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

inline Json releaseChannel(const QString& platform, const Artifact& artifact) {
    return Json{{"platform", platform.toStdString()},
                {"artifactName", "quorvane-setup-1.0.23.exe"},
                {"sizeBytes", artifact.bytes.size()},
                {"sha256", artifact.sha256.toStdString()},
                {"latestVersion", "1.0.23"},
                {"minimumSupportedVersion", "1.0.20"},
                {"forceUpgrade", false},
                {"rolloutPercent", 100},
                {"rolloutEligible", true},
                {"downloadPath", "/api/releases/download/" + platform.toStdString()},
                {"verifiedAt", "2025-03-07T09:05:00Z"}};
}

// The update page in a window of the application's size, on a scripted server, with the
// process start and the application's end recorded instead of done.
class UpdateHarness {
public:
    UpdateHarness() {
        window.resize(430, 860);
        ui::applyAppTheme(&window, ui::appTheme());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackOverlay(&window);
    }
    ~UpdateHarness() { delete screen; }

    ui::update::UpdateScreenOptions options() {
        ui::update::UpdateScreenOptions o;
        o.baseUrl = server.url("/api");
        o.downloadFolder = [this] {
            return ui::update::preparePrivateDownloadFolder(downloads.path());
        };
        o.startProcess = [this](const QString& program, const QStringList& arguments,
                                QString* error) {
            started.append({program, arguments});
            if (startFailure) {
                *error = *startFailure;
                return false;
            }
            return true;
        };
        o.quitApplication = [this] { ++quits; };
        o.quitDelay = std::chrono::milliseconds(1);
        o.downloader.requestTimeout = std::chrono::seconds(5);
        o.downloader.idleTimeout = downloadIdleLimit;
        o.snacks = snacks;
        o.expectedPublisher = expectedPublisher;
        o.downloadEnded = [this](bool ready, const QString& text) {
            endedOutOfSight.append({ready, text});
        };
        return o;
    }

    // Opens the page on `manifest` and waits for its answer unless told not to.
    ui::update::UpdateScreen* open(bool forced, const Json& manifest, bool wait = true) {
        server.on("GET", "/api/releases", ScriptedResponse::json(200, manifest));
        return openAsIs(forced, wait);
    }
    ui::update::UpdateScreen* openAsIs(bool forced, bool wait = true) {
        screen = new ui::update::UpdateScreen(forced, options());
        window.layout()->addWidget(screen);
        snacks->raise();
        window.show();
        if (wait) {
            waitUntil(
                [this] { return screen->state() != ui::update::UpdateScreen::State::Pending; });
        }
        return screen;
    }
    ui::update::ReleaseCard* card(int index) const { return screen->cards().value(index); }
    QString folder() const { return downloads.filePath(QStringLiteral("quorvane/updates")); }

    ScriptedHttpServer server;
    QTemporaryDir downloads;
    QWidget window;
    ui::SnackOverlay* snacks = nullptr;
    ui::update::UpdateScreen* screen = nullptr;
    QList<std::pair<QString, QStringList>> started;
    // How downloads ended while their page was out of sight, as the tray hears it.
    QList<std::pair<bool, QString>> endedOutOfSight;
    std::optional<QString> startFailure;
    // The publisher whose signature an installer must carry; none by default.
    QString expectedPublisher;
    int quits = 0;
    // How long a download may stay silent before it is tried again.
    std::chrono::milliseconds downloadIdleLimit{std::chrono::seconds(5)};
};

}  // namespace quorvane::testing
