/*
 * Gives the downloader tests one release to fetch. A test queues answers with serve, may put bytes
 * into the partial file first, and calls download, which blocks until the task ends and returns
 * what happened as a DownloadRun. Unless a test passes its own digest, channel takes it from
 * _content, so serving those same bytes passes the check. Assertions then read the destination and
 * partial files and compare rangesSent with the expected resume points.
 */
#pragma once

// A release served by ScriptedHttpServer, a private download folder, and a helper that runs one
// call of downloadAndVerify and keeps everything it reported.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/release_downloader.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {

using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

// Bytes that differ at every offset, so a slice put in the wrong place cannot go unnoticed.
inline QByteArray releaseBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // The i / 251 term breaks the 256-byte period of i * 7: offset 0 gives 0 but offset 256
        // gives (1792 + 1) & 0xFF = 1, so a slice shifted by 256 bytes still shows.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What one call left behind: download sets either result or error, and reports keeps the progress
// in order of arrival.
struct DownloadRun {
    std::optional<QString> result;
    std::exception_ptr error;
    std::vector<ReleaseDownloadProgress> reports;

    // The failure's user text (ReleaseDownloadException) or what() for any other failure.
    QString failureText() const {
        // Rethrowing a null exception_ptr is undefined, so a run without an error has to leave
        // first.
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (const ReleaseDownloadException& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
    // False for a success as well as for any other failure, so a test expecting a network or disk
    // failure must also check that error is set.
    bool failedWithReleaseException() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const ReleaseDownloadException&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

class DownloaderTest : public ::testing::Test {
public:
    static constexpr qsizetype kSize = 10000;

protected:
    void SetUp() override { ASSERT_TRUE(_folder.isValid()); }

    QString destination() const { return _folder.filePath(QStringLiteral("setup.exe")); }
    QString partial() const { return destination() + QStringLiteral(".part"); }
    QUrl uri() const {
        return _uri.value_or(QUrl(_server.url(QStringLiteral("/download/setup.exe"))));
    }

    // The default digest is computed from _content at the time of the call, so a test that
    // replaces _content does so first. The size does not follow _content and has to be passed
    // along with it.
    ReleaseChannel channel(std::int64_t size = kSize, std::optional<QString> sha = {}) const {
        ReleaseChannel c;
        c.platform = QStringLiteral("windows");
        c.artifactName = QStringLiteral("setup.exe");
        c.sizeBytes = size;
        c.sha256 = sha.value_or(sha256Hex(_content));
        return c;
    }

    void serve(ScriptedResponse response) {
        _server.on("GET", "/download/setup.exe", std::move(response));
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // An absent file gives nullopt, which keeps it apart from an empty one.
    static std::optional<QByteArray> readFile(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }

    ReleaseDownloader::Options fast() const {
        ReleaseDownloader::Options options;
        options.requestTimeout = std::chrono::seconds(5);
        options.idleTimeout = std::chrono::seconds(5);
        return options;
    }

    // One call with a fresh downloader; `onReport` may act on the run midway.
    DownloadRun download(const ReleaseChannel& c, ReleaseDownloader::Options options,
                         std::function<void(const ReleaseDownloadProgress&)> onReport = {}) {
        DownloadRun run;
        ReleaseDownloader downloader(options);
        try {
            run.result = testing::waitForTask(downloader.downloadAndVerify(
                                                  c, destination(),
                                                  [&](const ReleaseDownloadProgress& p) {
                                                      run.reports.push_back(p);
                                                      if (onReport) {
                                                          onReport(p);
                                                      }
                                                  },
                                                  uri()),
                                              std::chrono::seconds(30));
        } catch (const testing::TaskDeadlineExceeded&) {
            // Caught ahead of the catch-all, so a hung download is not recorded as an ordinary
            // failure that a test might expect.
            ADD_FAILURE() << "the download did not end";
            throw;
        } catch (...) {
            run.error = std::current_exception();
        }
        return run;
    }
    DownloadRun download(const ReleaseChannel& c) { return download(c, fast()); }

    // One entry per request in order of arrival; nullopt marks a request without a Range header,
    // which asks for the whole file.
    QList<std::optional<QByteArray>> rangesSent() const {
        QList<std::optional<QByteArray>> ranges;
        for (const auto& request : _server.requestsTo("/download/setup.exe")) {
            ranges.append(request.header("range"));
        }
        return ranges;
    }

    std::optional<QUrl> _uri;
    QTemporaryDir _folder;
    ScriptedHttpServer _server;
    QByteArray _content = releaseBytes(kSize);
};

}  // namespace quorvane::core
