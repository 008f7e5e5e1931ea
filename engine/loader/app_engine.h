#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/loader/app_library.h"
#include "engine/loader/app_lifecycle.h"
#include "engine/messenger/binary_messenger.h"

class QWidget;

namespace quorvane::loader {

// The engine the host runs: the one messenger of the process, the lifecycle the application
// observes, and the application library that draws the window's content.
class AppEngine : public QObject {
    Q_OBJECT
public:
    AppEngine(QString libraryPath, QStringList arguments, QObject* parent = nullptr);
    ~AppEngine() override;

    messenger::BinaryMessenger& messenger() { return *_messenger; }
    AppLifecycle& lifecycle() { return *_lifecycle; }
    const QStringList& arguments() const { return _arguments; }
    QString libraryPath() const { return _library.path(); }

    // Loads the application library and finds its entry, without running it. False with
    // errorString() set. The host serves its channels between this and start(), so calls the
    // application makes while it starts find them answered.
    bool load();
    // Loads the library if that has not happened yet and runs its entry once. Returns the root
    // widget, which the caller owns, or null with errorString() set.
    QWidget* start();
    QString errorString() const { return _library.errorString(); }

private:
    QStringList _arguments;
    AppLibrary _library;
    std::unique_ptr<messenger::BinaryMessenger> _messenger;
    std::unique_ptr<AppLifecycle> _lifecycle;
};

}  // namespace quorvane::loader
