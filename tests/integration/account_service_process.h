#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quorvane::testing {

// The reference account service started as a separate process on a free local port, over
// HTTPS with the test certificate, with demo data and a published installer. Stopped (SIGTERM,
// then killed if need be) when destroyed.
class AccountServiceProcess {
public:
    AccountServiceProcess();
    ~AccountServiceProcess();
    AccountServiceProcess(const AccountServiceProcess&) = delete;
    AccountServiceProcess& operator=(const AccountServiceProcess&) = delete;

    // Replaces the published installer's content; before start().
    void setArtifactBytes(QByteArray bytes) { _artifact = std::move(bytes); }
    // More options for `serve` (e.g. "--redirect-downloads"); before start().
    void addServeArguments(const QStringList& args) { _serveArguments += args; }

    // Starts the process and waits until it accepts requests; false with `error()` set otherwise.
    bool start();
    QString error() const { return _error; }

    // e.g. https://127.0.0.1:43121/api
    QString baseUrl() const { return _baseUrl; }
    QString demoPassword() const { return _demoPassword; }
    QString artifactPath() const;
    QByteArray artifactBytes() const { return _artifact; }

    // What the service wrote on its error output so far.
    QByteArray errorOutput();

    // Runs `admin --db <this service's file> <args>`; the exit code, with the output in `output`.
    int admin(const QStringList& args, QString* output = nullptr) const;

private:
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _artifact;
    QStringList _serveArguments;
    QByteArray _errorOutput;
    QString _baseUrl;
    QString _demoPassword;
    QString _error;
};

}  // namespace quorvane::testing
