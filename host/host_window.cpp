#include "host/host_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QVBoxLayout>

#include "engine/loader/app_engine.h"
#include "engine/loader/app_library.h"
#include "host/host_platform.h"
#include "host/window_channel.h"

namespace quorvane::host {

HostProject HostProject::forBaseDirectory(const QString& baseDirectory, QStringList arguments) {
    HostProject project;
    project.baseDirectory = baseDirectory;
    project.dataDirectory = QDir(baseDirectory).filePath(QStringLiteral("data"));
    project.libraryPath = loader::AppLibrary::defaultPath(baseDirectory);
    project.arguments = std::move(arguments);
    return project;
}

HostWindow::HostWindow(HostProject project, std::unique_ptr<TunnelService> tunnel)
    : _project(std::move(project)), _tunnel(std::move(tunnel)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow() {
    // A window that goes without being closed must not leave the proxy or the core behind.
    runDestroySequence();
}

bool HostWindow::create(const QString& title, const QPoint& origin, const QSize& size) {
    setWindowTitle(title);
    // Logical units: Qt scales them by the monitor's factor.
    move(origin);
    resize(size);
    ApplyTitleBarTheme(static_cast<std::uintptr_t>(winId()));
    if (!onCreate()) {
        return false;
    }
    _created = true;
    // The content exists, so the first frame the user sees is the application's.
    if (!_startsHidden) {
        show();
    }
    return true;
}

void HostWindow::bringToFront() {
    if (!_created || _destroyed) {
        return;
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

bool HostWindow::onCreate() {
    // Before anything else runs, so a proxy of ours left on by a crashed run is gone first.
    if (_tunnel) {
        _tunnel->clearStaleProxy();
    }
    _engine = std::make_unique<loader::AppEngine>(_project.libraryPath, _project.arguments);
    if (!_engine->load()) {
        _error = _engine->errorString();
        _engine.reset();
        return false;
    }
    // No engine plug-ins to register; the tunnel channel is the only one. It is answered before
    // the application's entry runs: a call made while the application starts would otherwise
    // find no handler, and the application would fall back to its simulated tunnel.
    if (_tunnel) {
        _tunnel->serve(_engine->messenger());
    }
    _windowChannel = std::make_unique<WindowChannel>(*this, _engine->messenger());
    QWidget* content = _engine->start();
    if (content == nullptr) {
        _error = _engine->errorString();
        return false;
    }
    _content = content;
    layout()->addWidget(content);
    content->setFocus();
    return true;
}

void HostWindow::onDestroy() {
    // The tunnel first (a call in progress finishes, the proxy goes off, the core stops), then
    // the application, then the engine with its messenger.
    if (_tunnel) {
        _tunnel->shutDown();
    }
    _windowChannel.reset();
    delete _content.data();
    _engine.reset();
}

void HostWindow::runDestroySequence() {
    if (_destroyed) {
        return;
    }
    _destroyed = true;
    onDestroy();
}

void HostWindow::quit() {
    _quitting = true;
    close();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (_hideOnClose && !_quitting && !_destroyed) {
        // The tunnel stays up; the tray icon is the way back and its "退出" the way out.
        event->ignore();
        hide();
        emit hiddenToTray();
        return;
    }
    const bool first = !_destroyed;
    runDestroySequence();
    event->accept();
    if (first) {
        emit closed();
    }
}

bool HostWindow::event(QEvent* event) {
    if (_engine) {
        loader::AppLifecycle& lifecycle = _engine->lifecycle();
        switch (event->type()) {
            case QEvent::WindowActivate:
                lifecycle.windowActivated();
                break;
            case QEvent::WindowDeactivate:
                lifecycle.windowDeactivated();
                break;
            case QEvent::WindowStateChange:
                if (isMinimized()) {
                    lifecycle.windowHidden();
                } else if (isVisible()) {
                    lifecycle.windowShown();
                    // Some platforms keep the focus on a minimised window and send no new
                    // activation when it is restored.
                    if (isActiveWindow()) {
                        lifecycle.windowActivated();
                    }
                }
                break;
            case QEvent::Hide:
                lifecycle.windowHidden();
                break;
            case QEvent::Show:
                if (!isMinimized()) {
                    lifecycle.windowShown();
                }
                break;
            default:
                break;
        }
    }
    return QWidget::event(event);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (IsThemeChangeMessage(message)) {
        ApplyTitleBarTheme(static_cast<std::uintptr_t>(winId()));
    }
    if (IsEndSessionMessage(message)) {
        // The system ends the process as soon as this message is answered, and an installer
        // replaces the program's files next: the proxy goes off and the core stops first, even
        // for a window that only hides on an ordinary close.
        quit();
    }
    return QWidget::nativeEvent(eventType, message, result);
}

}  // namespace quorvane::host
