// The application as a program of its own, for the update roads: signed in from a stored
// sign-in, on the reference account service whose address and demo password it is given, in a
// window of its own. It presses like a user would, then runs until the application ends itself.
//
//   quorvane_update_road_app <base url> <email> <password> <download parent folder> <road>
//
// Roads:
//   forced          once the forced update screen offers this platform's installer, presses
//                   "下载并安装".
//   leave-and-come-back
//                   opens the update page from the settings page, presses "下载并安装", leaves
//                   the page with its back arrow as soon as the download is under way, and
//                   once the file "come-back" appears in the download parent folder opens the
//                   page again and presses once more.
//
// Prints what it does ("forced update shown", "left the page during the download", "pressed
// again") and "window closed" on the way; exits with 3 when the road stalls, with 2 when it
// cannot start.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "app.h"
#include "core/api_client.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "features/account/settings_screen.h"
#include "features/shell/home_chrome.h"
#include "features/shell/home_shell.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_stack.h"
#include "features/update/update_folder.h"
#include "features/update/update_screen.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"
#include "widgets/filled_button.h"
#include "widgets/surfaces.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

void say(const QString& line) {
    QTextStream(stdout) << line << Qt::endl;
}

// Stands where the host's window stands: closing it is the application's way out.
class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        say(QStringLiteral("window closed"));
        event->accept();
    }
};

ui::update::UpdateScreen* updateScreenOf(ui::home::PageOnTop* page) {
    return page != nullptr ? qobject_cast<ui::update::UpdateScreen*>(page->page()) : nullptr;
}

// The card whose "下载并安装" can be pressed, once the page has the manifest.
ui::update::ReleaseCard* installableCard(ui::update::UpdateScreen* screen) {
    if (screen == nullptr || screen->state() != ui::update::UpdateScreen::State::Done) {
        return nullptr;
    }
    for (ui::update::ReleaseCard* card : screen->cards()) {
        if (card->mainButton() != nullptr && card->mainButton()->isEnabled()) {
            return card;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString road = args.value(5);
    if (args.size() != 6 ||
        (road != QStringLiteral("forced") && road != QStringLiteral("leave-and-come-back"))) {
        say(
            QStringLiteral("usage: base-url email password download-parent "
                           "forced|leave-and-come-back"));
        return 2;
    }
    const QString baseUrl = args.at(1);
    const auto trust = testing::ScriptedHttpServer::trustTestCertificateAuthority();

    // A sign-in stored by an earlier run.
    auto store = std::make_shared<testing::InMemoryPreferencesStore>();
    auto protection = std::make_shared<testing::FakeDataProtection>();
    auto makeStorage = [&] {
        return std::make_shared<core::SessionStorage>(
            std::make_shared<core::PreferencesSessionStorageBackend>(store), protection);
    };
    try {
        const core::ApiClient client(baseUrl, 10s, 10s, 10s);
        const core::AuthSession session =
            testing::waitForTask(client.login(args.at(2), args.at(3)), 20s);
        testing::waitForTask(makeStorage()->save(session));
    } catch (const std::exception& e) {
        say(QStringLiteral("cannot sign in: ") + QString::fromUtf8(e.what()));
        return 2;
    }

    ui::QuorvaneAppOptions options;
    options.createSessionController = [&] {
        core::SessionControllerOptions controller;
        controller.apiClient = std::make_shared<core::ApiClient>(baseUrl, 10s, 10s, 10s);
        controller.storage = makeStorage();
        return std::make_unique<core::SessionController>(controller);
    };
    options.preferencesStore = store;
    // The real process start and the real way out; only the folder is this run's own.
    const QString parent = args.at(4);
    options.update.downloadFolder = [parent] {
        return ui::update::preparePrivateDownloadFolder(parent);
    };

    Window window;
    window.resize(430, 860);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new ui::QuorvaneApp(std::move(options));
    layout->addWidget(root);
    window.show();

    QTimer poll;
    if (road == QStringLiteral("forced")) {
        // Presses the installer's button once the forced screen offers it.
        QObject::connect(&poll, &QTimer::timeout, [&, pressed = false]() mutable {
            if (pressed || root->currentScreen() != ui::RootScreen::ForcedUpdate) {
                return;
            }
            auto* page = qobject_cast<ui::home::PageOnTop*>(root->currentScreenWidget());
            ui::update::UpdateScreen* screen = updateScreenOf(page);
            if (ui::update::ReleaseCard* card = installableCard(screen)) {
                say(QStringLiteral("forced update shown: ") + screen->header()->title());
                pressed = true;
                card->mainButton()->click();
            }
        });
    } else {
        const QString comeBack = QDir(parent).filePath(QStringLiteral("come-back"));
        QObject::connect(
            &poll, &QTimer::timeout,
            [&, step = 0, page = QPointer<ui::home::PageOnTop>(),
             card = QPointer<ui::update::ReleaseCard>()]() mutable {
                auto* shell = qobject_cast<ui::HomeShell*>(root->currentScreenWidget());
                if (shell == nullptr || !root->sessionController().dashboard()) {
                    return;
                }
                switch (step) {
                    case 3:
                        // Back once the page that was left is gone with everything it held, and the
                        // test has seen what that did to the download.
                        if (page != nullptr || !QFile::exists(comeBack)) {
                            return;
                        }
                        [[fallthrough]];
                    case 0:
                        // The update page, from the settings page.
                        shell->selectDestination(3);
                        shell->settingsScreen()->updateTile()->click();
                        page = shell->pageStack()->front();
                        ++step;
                        return;
                    case 1:
                    case 4:
                        // "下载并安装" once the page offers it.
                        card = installableCard(updateScreenOf(page));
                        if (card != nullptr) {
                            card->mainButton()->click();
                            say(step == 1 ? QStringLiteral("pressed")
                                          : QStringLiteral("pressed again"));
                            ++step;
                        }
                        return;
                    case 2:
                        // Away with the back arrow as soon as bytes arrive.
                        if (card != nullptr && card->progress().value_or(0) > 0) {
                            page->titleBar()->backButton()->click();
                            say(QStringLiteral("left the page during the download"));
                            ++step;
                        }
                        return;
                    default:
                        // Pressed again. A press refused while the first download was still on its
                        // way out is repeated; the installer's start ends the application.
                        if (card != nullptr && !card->isWorking() && card->statusText()) {
                            say(QStringLiteral("card says: ") + *card->statusText());
                            step = 4;
                        }
                        return;
                }
            });
    }
    poll.start(10);
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    return application.exec();
}
