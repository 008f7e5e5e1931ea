#pragma once

#include <QLibrary>
#include <QString>

#include "engine/loader/app_entry.h"

namespace quorvane::loader {

// The application library in the data folder beside the host program, loaded at run time. It
// stays loaded for the rest of the process: widgets and code of the library may outlive this
// object.
class AppLibrary {
public:
    // "<base>/data/libapp.so" (on Windows "<base>\data\app.dll").
    static QString defaultPath(const QString& baseDirectory);

    explicit AppLibrary(QString path);
    AppLibrary(const AppLibrary&) = delete;
    AppLibrary& operator=(const AppLibrary&) = delete;

    // Loads the library and finds its entry. False with errorString() when either fails.
    bool load();
    bool isLoaded() const { return _entry != nullptr; }

    // Runs the entry; the root widget, or null (errorString() says why).
    QWidget* createRoot(const AppEntryContext& context);

    QString path() const { return _path; }
    QString errorString() const { return _error; }

private:
    QString _path;
    QLibrary _library;
    AppEntryFunction _entry = nullptr;
    QString _error;
};

}  // namespace quorvane::loader
