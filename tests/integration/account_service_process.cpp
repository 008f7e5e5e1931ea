/*
 * Runs the account service as a child process for integration tests and offers its admin commands.
 * start() writes an installer file into a temporary folder, launches the service on a database
 * there, and reads its standard output until the address is known. The demo password is picked up
 * from the same output. admin() runs the same program separately on that database, and the
 * destructor stops the service.
 */
#include "account_service_process.h"

#include <QFile>
#include <QRegularExpression>

#include "support/qt/scripted_http_server.h"

namespace quorvane::testing {

namespace {

const QString kProgram = QStringLiteral(QUORVANE_ACCOUNT_SERVICE_PROGRAM);
const QString kCerts = QStringLiteral(QUORVANE_TEST_CERTS_DIR);

}  // namespace

AccountServiceProcess::AccountServiceProcess() {
    _artifact.resize(256 * 1024);
    // The bytes follow a fixed formula, so each run serves the same content: index 1 gives 7919 &
    // 0xff, which is 239. At 256 KiB the largest product is about 2.076 billion, just within a
    // 32-bit int; a size of 280 KiB would overflow it.
    for (int i = 0; i < _artifact.size(); ++i) {
        _artifact[i] = static_cast<char>((i * 7919 + i / 97) & 0xff);
    }
}

AccountServiceProcess::~AccountServiceProcess() {
    if (_process.state() != QProcess::NotRunning) {
        // A polite stop comes first, and a kill only after five seconds without an exit. Waiting
        // here lets the process end before the members it depends on, such as the temporary
        // folder, are destroyed.
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

QString AccountServiceProcess::artifactPath() const {
    return _dir.filePath(QStringLiteral("quorvane-setup-1.0.23.exe"));
}

bool AccountServiceProcess::start() {
    QFile file(artifactPath());
    if (!_dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(_artifact) != _artifact.size()) {
        _error = QStringLiteral("cannot write the installer file");
        return false;
    }
    // Closing flushes the buffered bytes, so the service finds the whole file.
    file.close();
    // Separate channels keep error text out of the lines parsed below and leave it for
    // errorOutput().
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system choose a free port, which is why the address has to be read from the
    // output. The extra arguments come last.
    _process.start(kProgram, QStringList{QStringLiteral("serve"),
                                         QStringLiteral("--db"),
                                         _dir.filePath(QStringLiteral("service.db")),
                                         QStringLiteral("--port"),
                                         QStringLiteral("0"),
                                         QStringLiteral("--cert"),
                                         kCerts + QStringLiteral("/server.pem"),
                                         QStringLiteral("--key"),
                                         kCerts + QStringLiteral("/server-key.pem"),
                                         QStringLiteral("--artifact"),
                                         artifactPath(),
                                         QStringLiteral("--release-version"),
                                         QStringLiteral("1.0.23"),
                                         QStringLiteral("--seed-demo"),
                                         QStringLiteral("--fast-password-hash"),
                                         QStringLiteral("--stream-poll-ms"),
                                         QStringLiteral("20"),
                                         QStringLiteral("--keep-alive"),
                                         QStringLiteral("1"),
                                         QStringLiteral("--quiet")} +
                                 _serveArguments);
    const QRegularExpression demo(QStringLiteral("^demo account \\S+ password (\\S+)  -- "));
    const bool up = waitUntil(
        [&] {
            // Only complete lines are taken, so an address or password that has arrived in part is
            // left for the next round.
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                if (const auto m = demo.match(line); m.hasMatch()) {
                    _demoPassword = m.captured(1);
                } else if (line.startsWith(QStringLiteral("listening on "))) {
                    // The prefix "listening on " is 13 characters long, so the rest of the line is
                    // the address.
                    _baseUrl = line.mid(13);
                }
            }
            // An early exit ends the wait too, without using up the twenty seconds. That is why
            // the address is checked again afterwards.
            return !_baseUrl.isEmpty() || _process.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    if (!up || _baseUrl.isEmpty()) {
        _error = QStringLiteral("the service did not start: ") + QString::fromUtf8(errorOutput());
        return false;
    }
    return true;
}

QByteArray AccountServiceProcess::errorOutput() {
    // Reading empties the process's buffer, so the text is collected here and each call returns
    // everything received so far.
    _errorOutput += _process.readAllStandardError();
    return _errorOutput;
}

int AccountServiceProcess::admin(const QStringList& args, QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kProgram, QStringList{QStringLiteral("admin"), QStringLiteral("--db"),
                                        _dir.filePath(QStringLiteral("service.db"))} +
                                args);
    // This also fails when the program could not be started. As with a timeout, the result is -1
    // and output is left untouched.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAll());
    }
    // A crash gives -1 as well, so that its code is not taken for an exit code of the command.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace quorvane::testing
