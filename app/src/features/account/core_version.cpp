/*
 * Finds the version of the sing-box core in the bin folder and turns it into a text for display.
 * The constructor tries the cheap sources first: a missing core or a usable version file settles
 * the state before it returns, with no changed() signal. Otherwise the core runs as a child
 * process, and the first of its exit, its failure to start or the time limit decides through
 * _finish(), which emits changed().
 */
#include "features/account/core_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace quorvane::ui::diagnostics {

namespace {

QString coreProgramName() {
#ifdef Q_OS_WIN
    return QStringLiteral("sing-box.exe");
#else
    return QStringLiteral("sing-box");
#endif
}

}  // namespace

// Only the first line counts, and trimming also removes a carriage return at its end. "sing-box
// version 1.10.7" gives "1.10.7"; further words after the version give none.
std::optional<QString> coreVersionFromOutput(const QByteArray& output) {
    const QString first = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    static const QRegularExpression line(QStringLiteral("^sing-box version (\\S+)$"));
    const QRegularExpressionMatch match = line.match(first);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

QString coreVersionLabel(CoreVersionState state, const QString& version) {
    switch (state) {
        case CoreVersionState::Reading:
            return QStringLiteral("正在读取…");
        case CoreVersionState::Known:
            return version;
        case CoreVersionState::NotInstalled:
            return QStringLiteral("未安装（bin 文件夹中没有 sing-box）");
        case CoreVersionState::Unknown:
            break;
    }
    return QStringLiteral("未知");
}

CoreVersionReader::CoreVersionReader(QString programFolder, std::chrono::milliseconds limit,
                                     QObject* parent)
    : QObject(parent) {
    if (programFolder.isEmpty()) {
        programFolder = QCoreApplication::applicationDirPath();
    }
    const QDir bin(QDir(programFolder).filePath(QStringLiteral("bin")));
    const QString core = bin.filePath(coreProgramName());
    if (!QFileInfo(core).isFile()) {
        _state = CoreVersionState::NotInstalled;
        return;
    }
    // Written by the installer that carried the core: a few bytes, read at once.
    QFile written(bin.filePath(QStringLiteral("sing-box.version")));
    if (written.open(QIODevice::ReadOnly)) {
        // A trailing newline is trimmed off, so "1.10.7" on a line of its own is taken; an empty
        // file or several lines fall through to asking the core.
        const QString version = QString::fromUtf8(written.read(256)).trimmed();
        if (!version.isEmpty() && !version.contains(QLatin1Char('\n'))) {
            _state = CoreVersionState::Known;
            _version = version;
            return;
        }
    }
    // A core the user placed there is asked; its answer comes through the event loop.
    _process = new QProcess(this);
    _process->setProgram(core);
    _process->setArguments({QStringLiteral("version")});
    _process->setWorkingDirectory(programFolder);
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    _process->setStandardInputFile(QProcess::nullDevice());
    connect(_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const auto version = coreVersionFromOutput(_process->readAllStandardOutput());
        if (status == QProcess::NormalExit && code == 0 && version) {
            _finish(CoreVersionState::Known, *version);
        } else {
            _finish(CoreVersionState::Unknown);
        }
    });
    // QProcess emits no finished() when the program cannot start, so this case needs its own
    // handler; a crash still arrives through finished().
    connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            _finish(CoreVersionState::Unknown);
        }
    });
    _limit = new QTimer(this);
    _limit->setSingleShot(true);
    connect(_limit, &QTimer::timeout, this, [this] { _finish(CoreVersionState::Unknown); });
    // Started before the process, because a start that fails at once can call _finish() from
    // within start(), and that stops this timer.
    _limit->start(limit);
    _process->start();
}

CoreVersionReader::~CoreVersionReader() {
    if (_process != nullptr) {
        // Disconnected first, so the kill cannot call back into a reader that is being destroyed.
        _process->disconnect(this);
        _process->kill();
    }
}

void CoreVersionReader::_finish(CoreVersionState state, const QString& version) {
    // The first result stands. After a timeout the kill below makes the process finish later, and
    // that late call ends here.
    if (_state != CoreVersionState::Reading) {
        return;
    }
    _state = state;
    _version = version;
    _limit->stop();
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
    }
    emit changed();
}

}  // namespace quorvane::ui::diagnostics
