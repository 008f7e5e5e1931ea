#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <stdexcept>

#include "core/date_time.h"

// What a failure tells the user, and where its raw text goes.
//
// A failure reaches the screen as a Chinese sentence that says what to do; the library's own
// words ("Connection refused", "Permission denied", "tunnel reply to status: expected a map")
// help whoever reports a problem, not whoever reads the window, so they are kept in the run's
// failure log, which the diagnostics page shows. Texts that are already meant for the user (the
// service's messages and the client's own, the engines' "Bad state: " texts, the downloader's
// messages) are shown exactly as they are.
namespace quorvane::core {

// A file or folder operation was refused; what() is the system's reason ("No space left on
// device").
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A program could not be started; what() is the system's reason.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a failure happened: it picks the sentence for the kinds whose meaning depends on it
// (a refused login entry, a file of the update) and names the place in the log.
enum class FailureSite {
    // Connecting, disconnecting and asking the host about the tunnel.
    Connection,
    // Fetching the release list.
    UpdateCheck,
    // Downloading, checking and starting an installer.
    Update,
    // Turning the login entry on, off, or bringing it to this copy of the program.
    LoginEntryOn,
    LoginEntryOff,
    LoginEntryUpdate,
    // Reading the login entry.
    LoginEntryRead,
};

// "连接", "检查更新", "更新", "开机自动启动".
QString failureSiteLabel(FailureSite site);

struct FailureDescription {
    // What the user reads.
    QString text;
    // The failure in its own words, for the log.
    QString raw;
};

// The sentence and the raw text of `failure`, without recording anything.
FailureDescription describeFailure(const std::exception_ptr& failure, FailureSite site);

// One entry of the failure log.
struct FailureRecord {
    DateTime at;
    FailureSite site;
    QString text;
    QString raw;
};

// The run's recent failures, newest first and at most kCapacity of them, so a long session
// cannot grow it. Written where a failure is turned into a text (showFailure()), read by the
// diagnostics page; used on the event thread only. It is one per process as a log file is: the
// places that fail (a static text rule, a card that lives for one page, the desktop settings)
// have no owner in common to hand one down from, and a log handed to each would be one more
// parameter on every path that can fail.
class FailureLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 20;

    static FailureLog& shared();

    QList<FailureRecord> recent() const { return _records; }
    // Stamped with the time of the call.
    void record(FailureSite site, const FailureDescription& description);
    void clear();

signals:
    void recorded();

private:
    FailureLog() = default;
    QList<FailureRecord> _records;
};

// describeFailure(), with the failure recorded in the shared log; returns the sentence to show.
QString showFailure(const std::exception_ptr& failure, FailureSite site);

}  // namespace quorvane::core
