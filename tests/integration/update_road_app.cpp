// The application as a program of its own, for the update road: signed in from a stored
// sign-in, on the reference account service whose address and demo password it is given, in a
// window of its own. Once the forced update screen offers this platform's installer it presses
// "下载并安装" like a user would, then runs until the application ends itself.
//
//   quorvane_update_road_app <base url> <email> <password> <download parent folder>
//
// Prints "forced update shown" and "window closed" on the way; exits with 3 when the road
// stalls, with 2 when it cannot start.
#include <QApplication>
#include <QCloseEvent>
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

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        say(QStringLiteral("usage: base-url email password download-parent"));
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

    // Presses the installer's button once the forced screen offers it.
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pressed || root->currentScreen() != ui::RootScreen::ForcedUpdate) {
            return;
        }
        auto* page = qobject_cast<ui::home::PageOnTop*>(root->currentScreenWidget());
        auto* screen =
            page != nullptr ? qobject_cast<ui::update::UpdateScreen*>(page->page()) : nullptr;
        if (screen == nullptr || screen->state() != ui::update::UpdateScreen::State::Done) {
            return;
        }
        for (ui::update::ReleaseCard* card : screen->cards()) {
            if (card->mainButton() != nullptr && card->mainButton()->isEnabled()) {
                say(QStringLiteral("forced update shown: ") + screen->header()->title());
                pressed = true;
                card->mainButton()->click();
                return;
            }
        }
    });
    poll.start(10);
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    return application.exec();
}
