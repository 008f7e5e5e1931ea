#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QProcess;
class QTimer;

// The version of the proxy core beside the program, for the diagnostics page.
namespace quorvane::ui::diagnostics {

// "1.10.7" from a core's answer to `sing-box version`, whose first line is
// "sing-box version 1.10.7"; none for anything else.
std::optional<QString> coreVersionFromOutput(const QByteArray& output);

// What the page shows after "内核版本：".
enum class CoreVersionState { Reading, Known, NotInstalled, Unknown };
QString coreVersionLabel(CoreVersionState state, const QString& version);

// Finds the core's version without holding up the page: from bin/sing-box.version, which an
// installer that carries the core writes beside it, else by asking the core itself
// (`sing-box version`) as a separate process whose answer arrives later. Reads once, when made.
class CoreVersionReader : public QObject {
    Q_OBJECT
public:
    // `programFolder`: the folder holding bin/ (by default the running program's). `limit`: how
    // long the core may take to answer.
    explicit CoreVersionReader(QString programFolder = {},
                               std::chrono::milliseconds limit = std::chrono::seconds(10),
                               QObject* parent = nullptr);
    ~CoreVersionReader() override;

    CoreVersionState state() const { return _state; }
    QString label() const { return coreVersionLabel(_state, _version); }

signals:
    void changed();

private:
    void _finish(CoreVersionState state, const QString& version = {});

    CoreVersionState _state = CoreVersionState::Reading;
    QString _version;
    QProcess* _process = nullptr;
    QTimer* _limit = nullptr;
};

}  // namespace quorvane::ui::diagnostics
