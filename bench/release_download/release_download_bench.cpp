// Downloads one large artifact from the reference account service with curl and with the
// release downloader, verifies it with sha256sum and with the downloader's check, and prints a
// markdown table with the throughput ratios and the memory our process grew by.
//
//   quorvane_bench_release_download [--size 1G] [--smoke] [--rounds 3] [--work DIR]
//                                   [--service PATH]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "core/release_downloader.h"
#include "core/release_downloader/file_digest.h"

namespace {

using quorvane::core::ReleaseChannel;
using quorvane::core::ReleaseDownloader;
using quorvane::core::ReleaseDownloadProgress;

// Exits with status 1 without returning, so code after a failed check can go on as if the check
// had passed: main reads *parsed straight after one.
[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "bench-download: %s\n", qPrintable(message));
    std::exit(1);
}

// Sizes are powers of two: "64M" has its suffix chopped to "64" and gives 64 * 1048576 = 67108864,
// and "4096" has no suffix and stays a plain byte count. Zero, negative numbers and text such as
// "1.5G" or "64MB" give nullopt, since what is left must parse as a whole positive integer.
std::optional<std::int64_t> parseSize(QString text) {
    std::int64_t unit = 1;
    if (text.endsWith(QLatin1Char('G'), Qt::CaseInsensitive)) {
        unit = std::int64_t{1} << 30;
    } else if (text.endsWith(QLatin1Char('M'), Qt::CaseInsensitive)) {
        unit = std::int64_t{1} << 20;
    } else if (text.endsWith(QLatin1Char('K'), Qt::CaseInsensitive)) {
        unit = std::int64_t{1} << 10;
    }
    if (unit != 1) {
        text.chop(1);
    }
    bool ok = false;
    const std::int64_t value = text.toLongLong(&ok);
    return ok && value > 0 ? std::optional(value * unit) : std::nullopt;
}

// Peak and current resident memory of a process, in bytes, from /proc/<pid>/status.
std::int64_t statusField(const QString& pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The field is passed with its colon, as "VmRSS:", and the rest of that line is a padded
    // number followed by kB. A line "VmRSS:    2048 kB" is cut to "2048" and returned as 2097152
    // bytes. An unreadable file or an absent field gives -1.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                       .trimmed()
                       .split(' ')[0]
                       .toLongLong() *
                   1024;
        }
    }
    return -1;
}

// Lets the peak resident size start again from the current one.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        // Writing 5 here makes Linux set VmHWM back to the present resident size. When the file
        // cannot be opened, the peak keeps what it reached earlier in the process.
        clear.write("5");
    }
}

// Pseudo-random bytes (nothing compresses or dedupes them), written through one buffer.
void writeArtifact(const QString& path, std::int64_t size) {
    QFile file(path);
    // Only the size is compared. That is enough because main takes the expected digest from
    // whatever file is here, and a file cut short by a stopped run has another size and is written
    // again.
    if (file.exists() && file.size() == size) {
        return;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        die(file.errorString());
    }
    // 131072 words of 8 bytes make a 1 MiB buffer, so an artifact of any size costs this process
    // the same memory.
    std::vector<std::uint64_t> block(1 << 17);
    // The state must start non-zero, because shifts and xors of zero stay zero. It carries over
    // from block to block, so blocks differ, while the fixed start gives the same file for the
    // same size.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::int64_t left = size; left > 0;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block may be written in part: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        const auto bytes =
            std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size() * 8));
        if (file.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes) {
            die(file.errorString());
        }
        left -= bytes;
    }
}

// Takes the upper middle value of an even count: of 1.0 and 2.0 s it returns 2.0. The list must
// not be empty, which holds because main runs at least one round. Sorting works on a copy, so the
// caller's list keeps its order.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Runs a program to its end; returns its standard output.
QByteArray run(const QString& program, const QStringList& arguments, double* elapsed) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // The wait has no time limit, since hashing or fetching a large file can take long. A program
    // that cannot start, crashes or returns non-zero ends the bench, so a failed run never adds a
    // time to the medians. The time includes starting the process.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        die(program + QStringLiteral(" failed"));
    }
    *elapsed = seconds(timer);
    return process.readAllStandardOutput();
}

// Lets plain code such as main wait for a coroutine: a small wrapper coroutine awaits the task and
// stores its result, while the loop below runs the Qt event loop that the task's network and file
// work depends on. T cannot be void, as the result is held in an optional.
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            // The exception is kept and thrown again from await itself, so the caller sees it as
            // if the call had been synchronous.
            error = std::current_exception();
        }
        // Set after success and failure alike, otherwise a failed task would leave the loop below
        // waiting for ever.
        done = true;
    }();
    while (!done) {
        // Sleeps until an event arrives instead of spinning, so waiting does not take processor
        // time from the work being measured.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

QString mib(std::int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::int64_t size = std::int64_t{1} << 30;
    int rounds = 3;
    QString work = QDir::temp().filePath(QStringLiteral("quorvane-bench-download"));
    // The macro has to expand to a string literal, as QStringLiteral accepts nothing else;
    // --service overrides it.
    QString service = QStringLiteral(QUORVANE_ACCOUNT_SERVICE);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option given last without its value matches no branch below and ends in the usage
        // text.
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--smoke")) {
            // Options apply in order, so "--smoke --size 64M" runs one round of 64 MiB, while
            // "--size 64M --smoke" goes back to 4 MiB.
            size = 4 << 20;
            rounds = 1;
        } else if (arg == QLatin1String("--size") && hasValue) {
            const auto parsed = parseSize(args[++i]);
            if (!parsed) {
                die(QStringLiteral("--size takes a byte count, e.g. 1G, 64M, 4096"));
            }
            size = *parsed;
        } else if (arg == QLatin1String("--rounds") && hasValue) {
            // Text that is no number reads as 0 and is raised to 1, which keeps the lists given to
            // median from being empty.
            rounds = std::max(1, args[++i].toInt());
        } else if (arg == QLatin1String("--work") && hasValue) {
            work = args[++i];
        } else if (arg == QLatin1String("--service") && hasValue) {
            service = args[++i];
        } else {
            die(
                QStringLiteral("usage: [--size N[K|M|G]] [--smoke] [--rounds N] [--work DIR] "
                               "[--service PATH]"));
        }
    }
    if (!QDir().mkpath(work)) {
        die(QStringLiteral("cannot create ") + work);
    }
    const QDir dir(work);
    const QString artifact = dir.filePath(QStringLiteral("artifact.bin"));
    const QString viaCurl = dir.filePath(QStringLiteral("curl.bin"));
    const QString viaUs = dir.filePath(QStringLiteral("quorvane.bin"));
    const QString database = dir.filePath(QStringLiteral("service.sqlite"));
    // Leftovers of a stopped run go first, the partial download included, so the transfers and the
    // service's database start afresh. The artifact is not in the list, because writeArtifact may
    // reuse it.
    for (const QString& stale : {viaCurl, viaUs, viaUs + QStringLiteral(".part"), database}) {
        QFile::remove(stale);
    }
    writeArtifact(artifact, size);

    // The service publishes the artifact (hashing it once at start) and serves it with Range.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port, so the address is known only from the line the
    // service prints, which the loop below waits for. Its error output is forwarded and does not
    // mix with that line.
    server.start(service,
                 {QStringLiteral("serve"), QStringLiteral("--db"), database,
                  QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--artifact"),
                  artifact, QStringLiteral("--quiet"), QStringLiteral("--fast-password-hash")});
    QString base;
    while (base.isEmpty()) {
        // Also returns false when the service exits early, so a failed start is reported without
        // sitting out the two minutes.
        if (!server.waitForReadyRead(120000)) {
            die(QStringLiteral("the account service did not start"));
        }
        const auto match = QRegularExpression(QStringLiteral("listening on (\\S+)"))
                               .match(QString::fromUtf8(server.readAll()));
        if (match.hasMatch()) {
            base = match.captured(1);
        }
    }
    const QString url = base + QStringLiteral("/releases/download/windows");
    const QString servicePid = QString::number(server.processId());
    const std::int64_t serviceBefore = statusField(servicePid, "VmRSS:");

    double ignored = 0;
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // digest. It comes from the source file and not from a download, which makes it the yardstick
    // for both checks in each round.
    const QByteArray expected = run(QStringLiteral("sha256sum"), {artifact}, &ignored).left(64);

    ReleaseChannel channel;
    channel.platform = QStringLiteral("windows");
    channel.sizeBytes = size;
    channel.sha256 = QString::fromLatin1(expected);

    // Rounds alternate between the reference and us, and each figure is the median of its
    // rounds: the machine is shared, and one round can be slowed by a neighbour.
    std::vector<double> curlTimes, transferTimes, wholeTimes, sumTimes, verifyTimes;
    const QString self = QStringLiteral("self");
    // Has to come after the artifact is written and before the baseline is read, so the memory
    // used in setting up does not count as growth. curl and sha256sum are separate processes, so
    // their memory does not count either.
    resetPeak();
    const std::int64_t rssBefore = statusField(self, "VmRSS:");
    for (int round = 0; round < rounds; ++round) {
        // Each transfer starts with no dirty pages left over from the one before, so neither
        // pays for the other's write-back.
        ::sync();
        double curlSeconds = 0;
        run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), viaCurl, url},
            &curlSeconds);
        curlTimes.push_back(curlSeconds);
        // Removed before our own transfer, so the work directory holds at most one downloaded copy
        // beside the artifact.
        QFile::remove(viaCurl);
        ::sync();

        QElapsedTimer timer;
        timer.start();
        double transferSeconds = 0;
        {
            // The downloader lives in its own block, so it is gone before the whole time is taken
            // and before the separate digest timing starts.
            ReleaseDownloader downloader;
            await(downloader.downloadAndVerify(
                channel, viaUs,
                [&](const ReleaseDownloadProgress& p) {
                    // Marks the moment the last byte has arrived, which separates the transfer
                    // from the rest of the call. Only this part is compared with curl, which does
                    // not check a digest; wholeTimes covers the full call.
                    if (p.receivedBytes == size) {
                        transferSeconds = seconds(timer);
                    }
                },
                QUrl(url)));
        }
        wholeTimes.push_back(seconds(timer));
        transferTimes.push_back(transferSeconds);

        ::sync();
        double sumSeconds = 0;
        const QByteArray theirs = run(QStringLiteral("sha256sum"), {viaUs}, &sumSeconds).left(64);
        sumTimes.push_back(sumSeconds);
        timer.restart();
        // Hashes the same file sha256sum has just read, so both sides work on identical bytes.
        const QByteArray ours = await(quorvane::core::detail::sha256HexOfFileAsync(viaUs));
        verifyTimes.push_back(seconds(timer));
        // The comparison is byte for byte, so both digests must be in lower-case hex, as sha256sum
        // prints them. A mismatch stops the bench before any figures are printed.
        if (ours != expected || theirs != expected) {
            die(QStringLiteral("digest mismatch"));
        }
        QFile::remove(viaUs);
    }
    const std::int64_t peakGrowth = statusField(self, "VmHWM:") - rssBefore;
    // Read before the service is stopped, because its /proc entry goes away with the process.
    // resetPeak touches only our own process, so this peak covers the service's whole life, its
    // start included.
    const std::int64_t servicePeak = statusField(servicePid, "VmHWM:");
    server.terminate();
    // Gives the service up to ten seconds to exit, before its database file is removed at the end.
    server.waitForFinished(10000);

    const double curlSeconds = median(curlTimes);
    const double transferSeconds = median(transferTimes);
    const double downloadAndVerifySeconds = median(wholeTimes);
    const double recheckSeconds = median(sumTimes);
    const double verifySeconds = median(verifyTimes);
    const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
    QTextStream out(stdout);
    out << QStringLiteral("Median of %1 round(s), %2 MiB each.\n\n").arg(rounds).arg(mib(size));
    out << "| measure | quorvane | reference | ratio | target |\n";
    out << "|---|---|---|---|---|\n";
    // The ratio is our throughput over curl's; the size cancels out, leaving curl's time over
    // ours. For 1024 MiB, 2.0 s with curl and 2.5 s with us print as 410 and 512 MiB/s with a
    // ratio of 0.80, short of the target.
    out << QStringLiteral(
               "| download %1 MiB over loopback (MiB/s) | %2 | %3 (curl -o) | %4 | >= 0.90 |\n")
               .arg(mib(size))
               .arg(mb / transferSeconds, 0, 'f', 0)
               .arg(mb / curlSeconds, 0, 'f', 0)
               .arg(curlSeconds / transferSeconds, 0, 'f', 2);
    out << QStringLiteral("| verify SHA-256 (MiB/s) | %1 | %2 (sha256sum) | %3 | >= 0.90 |\n")
               .arg(mb / verifySeconds, 0, 'f', 0)
               .arg(mb / recheckSeconds, 0, 'f', 0)
               .arg(recheckSeconds / verifySeconds, 0, 'f', 2);
    out << QStringLiteral("| peak memory growth of our process (MiB) | %1 | | | < 16 |\n")
               .arg(mib(peakGrowth));
    out << QStringLiteral("| downloadAndVerify, whole call (s) | %1 | | | |\n")
               .arg(downloadAndVerifySeconds, 0, 'f', 2);
    out << QStringLiteral(
               "| account service resident memory, before / peak (MiB) | %1 / %2 | | | flat |\n")
               .arg(mib(serviceBefore))
               .arg(mib(servicePeak));
    out.flush();
    // A finished run leaves none of its large files behind; curl's copy was already removed in
    // each round.
    for (const QString& file : {viaUs, artifact, database}) {
        QFile::remove(file);
    }
    // Only the memory target decides the status: growth of 16777216 bytes or more returns 2, apart
    // from the 1 that die uses. The throughput targets are printed for the reader and do not
    // change it.
    return peakGrowth < (16 << 20) ? 0 : 2;
}
