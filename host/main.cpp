// The host program: one window whose content is the application library, with the tunnel
// channel served from it.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QWidget>

#include <chrono>

#include "host/app_icon.h"
#include "host/host_platform.h"
#include "host/host_window.h"
#include "host/single_instance.h"
#include "host/start_rules.h"
#include "host/tunnel_service.h"

using namespace quorvane::host;

namespace {

// With QUORVANE_FIRST_FRAME_REPORT naming a file as well, the benchmarks learn when the first
// frame was painted and how much memory the process had taken by then: one line of the
// wall-clock time in nanoseconds and the peak resident size in kB (-1 where the system does not
// tell).
void ReportFirstFrame() {
    const QString path = qEnvironmentVariable("QUORVANE_FIRST_FRAME_REPORT");
    if (path.isEmpty()) {
        return;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    long peakKilobytes = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                peakKilobytes = line.mid(6).trimmed().split(' ').value(0).toLong();
            }
        }
    }
    QFile report(path);
    if (report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        report.write(QByteArray::number(static_cast<qlonglong>(nanoseconds)) + ' ' +
                     QByteArray::number(static_cast<qlonglong>(peakKilobytes)) + '\n');
    }
}

// With QUORVANE_EXIT_AFTER_FIRST_FRAME set (to anything but empty), the window closes the way the
// user would close it as soon as its first frame has been painted, and the program ends with its
// usual exit code. The package check uses it to prove that an installed copy starts and draws
// without anyone at the screen; a normal start never sets it.
class CloseAfterFirstFrame : public QObject {
public:
    explicit CloseAfterFirstFrame(HostWindow& window) : QObject(&window), _window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == &_window) {
            qApp->removeEventFilter(this);
            // Queued, so the frame being painted is finished first.
            QMetaObject::invokeMethod(
                &_window,
                [window = &_window] {
                    ReportFirstFrame();
                    window->quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    HostWindow& _window;
};

// The user's one client: the window, until it is closed or the process is asked to end.
int RunClient(QApplication& application, SingleInstance& instance, const QStringList& arguments,
              int terminationRequests) {
    const HostProject project =
        HostProject::forBaseDirectory(QCoreApplication::applicationDirPath(), arguments);
    HostWindow window(project, CreateTunnelService(project));
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &window,
                     &HostWindow::bringToFront);
    // The program ends when the window is closed for good, not when it is hidden in the tray
    // (nor when the last of the tray's menus closes).
    QObject::connect(&window, &HostWindow::closed, &application, &QCoreApplication::quit);
    window.setStartsHidden(
        StartsHidden(arguments, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    // A request to end the process closes the window like the user would, so the tunnel is shut
    // down on the way out.
    std::unique_ptr<QSocketNotifier> terminationNotifier;
    if (terminationRequests >= 0) {
        terminationNotifier =
            std::make_unique<QSocketNotifier>(terminationRequests, QSocketNotifier::Read);
        QObject::connect(terminationNotifier.get(), &QSocketNotifier::activated, &window,
                         [&window] {
                             DrainTerminationRequests();
                             // Ends even a window that hides on close.
                             window.quit();
                             QCoreApplication::quit();
                         });
    }

    if (!qEnvironmentVariableIsEmpty("QUORVANE_EXIT_AFTER_FIRST_FRAME")) {
        qApp->installEventFilter(new CloseAfterFirstFrame(window));
    }

    if (!window.create(QStringLiteral("quorvane"), QPoint(10, 10), QSize(430, 860))) {
        QTextStream(stderr) << "quorvane: " << window.errorString() << '\n';
        return 1;
    }
    if (const std::optional<std::string> notice = TakeStartNotice()) {
        // Open, not exec: the window goes on working while the notice waits to be read.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("quorvane 更新"),
                                    QString::fromStdString(*notice), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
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
        QApplication::setQuitOnLastWindowClosed(false);

        // Before the window's creation hook: a second client would clear the first one's live
        // proxy there and start a second core on the same port. The lock is held until the
        // window and its tunnel are gone.
        auto instance = SingleInstance::claimForCurrentUser();
        if (instance->isLaterStart() && TakesOverFromFirst(arguments)) {
            // The elevated copy the client started for global mode: the client ends once it
            // has started it, and this copy takes its place (or ends, if it never makes way).
            instance = SingleInstance::takeOverForCurrentUser();
            if (instance) {
                exitCode = RunClient(application, *instance, arguments, terminationRequests);
            }
        } else if (instance->isLaterStart()) {
            if (AsksFirstToComeForward(arguments)) {
                instance->askFirstToComeForward(std::chrono::seconds(5));
            }
        } else {
            exitCode = RunClient(application, *instance, arguments, terminationRequests);
        }
    }
    FinishProcess();
    return exitCode;
}
