/*
 * Finds, loads and enters the application library, keeping the resolved entry so later calls skip
 * the work. Failures come back as false or null with the reason in _error.
 */
#include "engine/loader/app_library.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace quorvane::loader {

QString AppLibrary::defaultPath(const QString& baseDirectory) {
#ifdef Q_OS_WIN
    const QString fileName = QStringLiteral("app.dll");
#else
    const QString fileName = QStringLiteral("libapp.so");
#endif
    // For a base of /opt/x this gives /opt/x/data/libapp.so outside Windows; filePath only joins
    // the names and does not check that the file exists.
    return QDir(baseDirectory).filePath(QStringLiteral("data/") + fileName);
}

AppLibrary::AppLibrary(QString path) : _path(std::move(path)) {}

bool AppLibrary::load() {
    // The entry is set only once all steps have succeeded, so a failed load can be tried again.
    if (_entry != nullptr) {
        return true;
    }
    if (!QFileInfo(_path).isFile()) {
        _error = QStringLiteral("application library not found: ") + _path;
        return false;
    }
    _library.setFileName(_path);
    if (!_library.load()) {
        _error = _library.errorString();
        return false;
    }
    _entry = reinterpret_cast<AppEntryFunction>(_library.resolve(kAppEntrySymbol));
    if (_entry == nullptr) {
        _error = QStringLiteral("application library has no entry ") +
                 QLatin1String(kAppEntrySymbol) + QStringLiteral(": ") + _path;
        return false;
    }
    return true;
}

QWidget* AppLibrary::createRoot(const AppEntryContext& context) {
    if (_entry == nullptr && !load()) {
        return nullptr;
    }
    QWidget* root = nullptr;
    // Exceptions are turned into an error text and null, so callers need only test the pointer.
    try {
        root = _entry(&context);
    } catch (const std::exception& error) {
        _error = QStringLiteral("application entry failed: ") + QString::fromUtf8(error.what());
        return nullptr;
    } catch (...) {
        _error = QStringLiteral("application entry failed");
        return nullptr;
    }
    if (root == nullptr) {
        _error = QStringLiteral("application entry returned no window content");
    }
    return root;
}

}  // namespace quorvane::loader
