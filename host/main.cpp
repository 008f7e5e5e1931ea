// The host program: one window whose content is the application library, with the tunnel
// channel served from it.
#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include "host/app_icon.h"
#include "host/host_platform.h"
#include "host/host_window.h"
#include "host/single_instance.h"
#include "host/tunnel_service.h"

namespace {

using namespace quorvane::host;

// The user's one client: the window, until it is closed or the process is asked to end.
int RunClient(QApplication& application, SingleInstance& instance, const QStringList& arguments,
              int terminationRequests) {
    const HostProject project =
        HostProject::forBaseDirectory(QCoreApplication::applicationDirPath(), arguments);
    HostWindow window(project, CreateTunnelService(project));
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &window,
                     &HostWindow::bringToFront);

    // A request to end the process closes the window like the user would, so the tunnel is shut
    // down on the way out.
    std::unique_ptr<QSocketNotifier> terminationNotifier;
    if (terminationRequests >= 0) {
        terminationNotifier =
            std::make_unique<QSocketNotifier>(terminationRequests, QSocketNotifier::Read);
        QObject::connect(terminationNotifier.get(), &QSocketNotifier::activated, &window,
                         [&window] {
                             DrainTerminationRequests();
                             window.close();
                             QCoreApplication::quit();
                         });
    }

    if (!window.create(QStringLiteral("quorvane"), QPoint(10, 10), QSize(430, 860))) {
        QTextStream(stderr) << "quorvane: " << window.errorString() << '\n';
        return 1;
    }
    application.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    const int terminationRequests = TerminationRequestDescriptor();
    // Taken before Qt sees them: the application gets every argument, Qt's own included.
    QStringList arguments;
    for (const std::string& argument : CommandLineArguments(argc, argv)) {
        arguments.append(QString::fromUtf8(argument));
    }

    int exitCode = 0;
    {
        QApplication application(argc, argv);
        QApplication::setWindowIcon(QuorvaneIcon());
        QApplication::setQuitOnLastWindowClosed(true);

        // Before the window's creation hook: a second client would clear the first one's live
        // proxy there and start a second core on the same port. The lock is held until the
        // window and its tunnel are gone.
        const auto instance = SingleInstance::claimForCurrentUser();
        if (instance->isLaterStart()) {
            instance->askFirstToComeForward(std::chrono::seconds(5));
        } else {
            exitCode = RunClient(application, *instance, arguments, terminationRequests);
        }
    }
    FinishProcess();
    return exitCode;
}
