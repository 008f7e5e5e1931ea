// Failures on the way (the network, the disk, the process ending) are retried from whatever
// the partial file holds, and never end with a wrong file.
#include <QTimer>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include "core/errors.h"
#include "downloader_fixture.h"

namespace quorvane::core {
namespace {

using std::chrono::milliseconds;

struct RetryCase {
    std::string name;
    ScriptedResponse first;
    std::optional<QByteArray> resumedRange;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class RetriedFailureTest : public DownloaderTest,
                           public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetriedFailureTest, TheNextAttemptResumesWhereTheFileEnds) {
    serve(GetParam().first);
    serve(ScriptedResponse::resource(_content));
    ReleaseDownloader::Options options = fast();
    // Short enough to keep the silent cases quick, long enough for a loaded machine.
    options.requestTimeout = milliseconds(1500);
    options.idleTimeout = milliseconds(500);

    const DownloadRun run = download(channel(), options);

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    EXPECT_EQ(readFile(destination()), _content);
    EXPECT_EQ(rangesSent(),
              (QList<std::optional<QByteArray>>{std::nullopt, GetParam().resumedRange}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetriedFailureTest,
    ::testing::Values(
        RetryCase{"stall_longer_than_the_idle_limit",
                  ScriptedResponse::resource(releaseBytes(DownloaderTest::kSize)).stallAfter(4000),
                  "bytes=4000-"},
        RetryCase{"connection_closed_mid_body",
                  ScriptedResponse::resource(releaseBytes(DownloaderTest::kSize)).closeAfter(6000),
                  "bytes=6000-"},
        RetryCase{"closed_before_any_answer", ScriptedResponse::closeWithoutAnswer(), std::nullopt},
        RetryCase{"silent_server", ScriptedResponse::neverAnswer(), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(DownloaderTest, AfterTheLastAttemptTheLastFailureIsPassedOnAndThePartialFileKept) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int requests;
        // Bytes in the partial file afterwards (10 before the call).
        qsizetype kept;
        // The limit that ends each attempt is short; the other one leaves room for a loaded
        // machine.
        milliseconds requestTimeout;
        milliseconds idleTimeout;
    };
    const Case cases[] = {
        {"refused",
         [this] {
             _uri = QUrl(QStringLiteral("http://127.0.0.1:%1/setup.exe")
                             .arg(ScriptedHttpServer::unusedPort()));
         },
         0, 10, milliseconds(200), milliseconds(200)},
        {"stalls", [this] { serve(ScriptedResponse::resource(_content).stallAfter(10)); }, 8, 90,
         milliseconds(5000), milliseconds(200)},
        {"no_answer", [this] { serve(ScriptedResponse::neverAnswer()); }, 8, 10, milliseconds(200),
         milliseconds(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _server.clearRoutes();
        _uri.reset();
        const int before = static_cast<int>(_server.requests().size());
        writeFile(partial(), _content.left(10));
        c.arrange();
        ReleaseDownloader::Options options = fast();
        options.requestTimeout = c.requestTimeout;
        options.idleTimeout = c.idleTimeout;

        const DownloadRun run = download(channel(), options);

        ASSERT_TRUE(run.error);
        EXPECT_FALSE(run.failedWithReleaseException()) << run.failureText().toStdString();
        EXPECT_EQ(_server.requests().size() - before, c.requests);
        // Each stalled attempt added its 10 bytes before the silence.
        EXPECT_EQ(readFile(partial()), _content.left(c.kept));
        EXPECT_FALSE(QFile::exists(destination()));
    }
}

// Holds writes past `bytes` in this process to "File too large", as a full disk would hold them
// to "No space left on device", and ignores the signal that would otherwise end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        _active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _handler);
    }
    bool active() const { return _active; }

private:
    rlimit _saved{};
    void (*_handler)(int) = nullptr;
    bool _active = false;
};

TEST_F(DownloaderTest, AWriteTheDiskRefusesFailsWithTheSystemsReasonAndKeepsThePartialFile) {
    serve(ScriptedResponse::resource(_content));
    DownloadRun run;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        run = download(channel());
    }

    ASSERT_TRUE(run.error);
    EXPECT_FALSE(run.failedWithReleaseException());
    EXPECT_EQ(run.failureText(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(readFile(partial()), _content.left(4096));
    // Every attempt resumed at the limit and failed on its first write.
    EXPECT_EQ(rangesSent().size(), 8);
    EXPECT_EQ(rangesSent().back(), QByteArray("bytes=4096-"));
    EXPECT_FALSE(QFile::exists(destination()));

    // With room again, the next call finishes from there.
    const DownloadRun again = download(channel());
    ASSERT_FALSE(again.error) << again.failureText().toStdString();
    EXPECT_EQ(readFile(destination()), _content);
    EXPECT_EQ(rangesSent().back(), QByteArray("bytes=4096-"));
}

TEST_F(DownloaderTest, APartialFileDeletedBetweenAttemptsIsDownloadedFromZero) {
    serve(ScriptedResponse::resource(_content).closeAfter(4000));
    serve(ScriptedResponse::resource(_content));

    const DownloadRun run = download(channel(), fast(), [this](const ReleaseDownloadProgress&) {
        if (_server.requests().size() == 1) {
            QFile::remove(partial());
        }
    });

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    EXPECT_EQ(readFile(destination()), _content);
    EXPECT_EQ(rangesSent(), (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
}

// The process ends at a random point of the body (the downloader goes away in the middle of a
// piece); a later start picks the partial file up until the right file is in place.
TEST_F(DownloaderTest, ADownloadEndedAtRandomPointsAndStartedAgainEndsWithTheRightFile) {
    constexpr qsizetype kLarge = 256 * 1024;
    _content = releaseBytes(kLarge);
    serve(ScriptedResponse::resource(_content).inPieces(8192, milliseconds(0)));
    for (const unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        QFile::remove(destination());
        QFile::remove(partial());
        std::mt19937 random(seed);
        std::uniform_int_distribution<qsizetype> point(1, kLarge);
        bool done = false;
        for (int round = 0; round < 6 && !done; ++round) {
            const qsizetype killAt = point(random);
            auto downloader = std::make_unique<ReleaseDownloader>(fast());
            auto outcome = testing::startTask(downloader->downloadAndVerify(
                channel(kLarge), destination(),
                [&](const ReleaseDownloadProgress& p) {
                    if (p.receivedBytes >= killAt) {
                        downloader.reset();
                    }
                },
                uri()));
            ASSERT_TRUE(
                testing::waitUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
            done = !outcome->error;
            const auto kept = readFile(partial());
            if (!done && kept) {
                EXPECT_EQ(*kept, _content.left(kept->size()));
            }
        }
        const DownloadRun last = download(channel(kLarge));
        ASSERT_FALSE(last.error) << last.failureText().toStdString();
        EXPECT_EQ(readFile(destination()), _content);
        EXPECT_FALSE(QFile::exists(partial()));
    }
}

}  // namespace
}  // namespace quorvane::core
