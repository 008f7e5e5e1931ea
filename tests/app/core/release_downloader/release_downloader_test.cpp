// What one call of downloadAndVerify does with the server's answers and the partial file it
// finds: resuming, restarting, retrying, and the checks before the file is handed over.
#include <QDir>

#include <functional>
#include <string>

#include "downloader_fixture.h"
#include "support/qt/wine.h"

namespace quorvane::core {
namespace {

// Runs downloadAndVerify against a scripted local HTTP server and compares the result, the Range
// headers sent, the progress reports and the files left on disk. A table drives
// DownloadOutcomeTest: each case prepares the partial file, then the server's route, makes one
// call and checks its outcome. The tests after the table cover what it can't express: a file
// already in place, progress counts, missing folders, two downloads of one file, and TLS. The
// bytes collect in "<destination>.part", and the destination is expected to hold the release only
// after its digest has matched.
const QString kRangeRefused = QStringLiteral("服务器拒绝断点续传，请重新下载。");
const QString kDigestFailed = QStringLiteral("安装包校验失败，请重新下载。");

using Ranges = QList<std::optional<QByteArray>>;

// The table fills this aggregate by position, so the order of the fields matters and a new field
// belongs at the end. A {} in a row picks the "none" or empty meaning of that field.
struct OutcomeCase {
    std::string name;
    // What lies in "<destination>.part" before the call; none for no file.
    std::function<std::optional<QByteArray>(const QByteArray& content)> partialBefore;
    // Run after the partial file is written and before the download starts; it has to register the
    // answer for the path that the download asks for.
    std::function<void(DownloaderTest&, ScriptedHttpServer&, const QByteArray& content)> routes;
    // The channel's size and digest; none keeps the true value.
    std::optional<std::int64_t> size = std::nullopt;
    // Two levels of absence: nullopt keeps the true digest, while an engaged but null QString
    // stands for a release that comes without one. The no_digest cases depend on this difference.
    std::optional<QString> sha = std::nullopt;
    // Empty for success, else the ReleaseDownloadException's message.
    QString failure = {};
    // The Range header of each request in the order sent, nullopt for a request without one. The
    // length of the list therefore also fixes the number of requests, which is how a case shows
    // that a failure was or wasn't retried.
    Ranges ranges = {};
    // What the partial file holds afterwards; none for no file.
    std::function<std::optional<QByteArray>(const QByteArray& content)> partialAfter =
        [](const QByteArray&) { return std::nullopt; };
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of a dump of the struct's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

auto nothing() {
    return [](const QByteArray&) -> std::optional<QByteArray> { return std::nullopt; };
}
// Keeps the first n bytes of the release. It serves both for what is there before the call and for
// what must be left after it.
auto prefix(qsizetype n) {
    return [n](const QByteArray& content) -> std::optional<QByteArray> { return content.left(n); };
}
// Takes a plain function pointer, so only lambdas without captures fit. The response is built when
// the route is registered, because the content belongs to the fixture and isn't known while the
// table is being built.
auto serving(ScriptedResponse (*make)(const QByteArray&)) {
    return [make](DownloaderTest&, ScriptedHttpServer& server, const QByteArray& content) {
        server.on("GET", "/download/setup.exe", make(content));
    };
}

// Always 10 bytes short: the whole request gets all but the last 10 bytes; a range request gets
// what lies between its start and that point.
void tenBytesShort(DownloaderTest&, ScriptedHttpServer& server, const QByteArray& content) {
    // The content is captured by value because the handler runs later, once per request, after
    // this function has returned.
    server.on("GET", "/download/setup.exe", [content](const testing::RecordedRequest& request) {
        const QByteArray served = content.left(content.size() - 10);
        const std::optional<QByteArray> range = request.header("range");
        if (!range) {
            return ScriptedResponse::text(200, served, "application/octet-stream");
        }
        // Skips the six characters of "bytes=" and reads up to the dash: in "bytes=9990-" the dash
        // is at index 10, so four characters give 9990. With 9990 bytes served, mid(9990) is then
        // empty and a resumed request gains nothing.
        const qsizetype start = range->mid(6, range->indexOf('-') - 6).toLongLong();
        return ScriptedResponse::text(206, served.mid(start), "application/octet-stream");
    });
}

// GoogleTest builds a new fixture object for each case, so no case depends on what another left in
// the fixture's members.
class DownloadOutcomeTest : public DownloaderTest,
                            public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DownloadOutcomeTest, EndsAsTheServerAndThePartialFileDecide) {
    const OutcomeCase& c = GetParam();
    if (const auto before = c.partialBefore(_content)) {
        writeFile(partial(), *before);
    }
    c.routes(*this, _server, _content);

    // A size of 0 is a value of its own here, meaning unknown; value_or replaces only a missing
    // one with kSize.
    const DownloadRun run = download(channel(c.size.value_or(kSize), c.sha));

    if (c.failure.isEmpty()) {
        ASSERT_FALSE(run.error) << run.failureText().toStdString();
        EXPECT_EQ(run.result, destination());
        EXPECT_EQ(readFile(destination()), _content);
    } else {
        // On failure the destination must not exist at all: unverified bytes may never appear
        // under the name that gets started.
        EXPECT_TRUE(run.failedWithReleaseException());
        EXPECT_EQ(run.failureText(), c.failure);
        EXPECT_FALSE(QFile::exists(destination()));
    }
    EXPECT_EQ(rangesSent(), c.ranges);
    // Unless a case sets partialAfter, no partial file may remain. That holds after success and
    // also after a 404, a 416 or a failed digest, so the next call starts afresh. In the table
    // only the transfer that keeps ending short leaves its bytes behind to be resumed.
    EXPECT_EQ(readFile(partial()), c.partialAfter(_content));
}

const QByteArray kRange1000 = "bytes=1000-";
// kSize - 10, the point where tenBytesShort stops: the first request brings 9990 of 10000 bytes,
// and the seven that follow ask for the rest in vain.
const QByteArray kRangeShort = "bytes=9990-";

// The name of each case becomes part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadOutcomeTest,
    ::testing::Values(
        OutcomeCase{"fresh",
                    nothing(),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    {},
                    {},
                    Ranges{std::nullopt}},
        OutcomeCase{"resumed_from_the_partial_file",
                    prefix(1000),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    {},
                    {},
                    Ranges{kRange1000}},
        OutcomeCase{
            "range_ignored_restarts_from_zero",
            prefix(1000),
            serving([](const QByteArray& c) { return ScriptedResponse::resource(c, false); }),
            {},
            {},
            {},
            Ranges{kRange1000}},
        OutcomeCase{"partial_longer_than_the_size_is_dropped",
                    [](const QByteArray& c) -> std::optional<QByteArray> { return c + c; },
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    {},
                    {},
                    Ranges{std::nullopt}},
        OutcomeCase{"full_partial_with_a_wrong_digest_downloads_again_from_zero",
                    [](const QByteArray& c) -> std::optional<QByteArray> {
                        // The length is right and only the bytes are wrong, so the size check
                        // alone can't reject it. The digest has to be computed before any request,
                        // and the request that follows must carry no range.
                        return QByteArray(c.size(), 'x');
                    },
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    {},
                    {},
                    Ranges{std::nullopt}},
        OutcomeCase{"upper_case_digest",
                    nothing(),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    sha256Hex(releaseBytes(DownloaderTest::kSize)).toUpper(),
                    {},
                    Ranges{std::nullopt}},
        OutcomeCase{"unknown_size_is_not_checked",
                    nothing(),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    0,
                    {},
                    {},
                    Ranges{std::nullopt}},
        OutcomeCase{"not_found",
                    prefix(1000),
                    serving([](const QByteArray&) { return ScriptedResponse::status(404); }),
                    {},
                    {},
                    QStringLiteral("下载失败（404）"),
                    Ranges{kRange1000}},
        OutcomeCase{"server_error",
                    nothing(),
                    serving([](const QByteArray&) { return ScriptedResponse::status(503); }),
                    {},
                    {},
                    QStringLiteral("下载失败（503）"),
                    Ranges{std::nullopt}},
        OutcomeCase{"range_refused",
                    prefix(1000),
                    serving([](const QByteArray&) { return ScriptedResponse::status(416); }),
                    {},
                    {},
                    kRangeRefused,
                    Ranges{kRange1000}},
        OutcomeCase{"wrong_digest_is_not_retried",
                    prefix(1000),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    QString(64, QLatin1Char('0')),
                    kDigestFailed,
                    Ranges{kRange1000}},
        OutcomeCase{"no_digest_fails_too",
                    nothing(),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }),
                    {},
                    QString(),
                    kDigestFailed,
                    Ranges{std::nullopt}},
        OutcomeCase{"no_digest_and_no_size_fails_too", nothing(),
                    serving([](const QByteArray& c) { return ScriptedResponse::resource(c); }), 0,
                    QString(), kDigestFailed, Ranges{std::nullopt}},
        OutcomeCase{"ten_bytes_short_eight_times",
                    nothing(),
                    tenBytesShort,
                    {},
                    {},
                    QStringLiteral("安装包大小不一致，已下载 10 KB，应为 10 KB。"),
                    Ranges{std::nullopt, kRangeShort, kRangeShort, kRangeShort, kRangeShort,
                           kRangeShort, kRangeShort, kRangeShort},
                    prefix(DownloaderTest::kSize - 10)}),
    [](const auto& info) { return info.param.name; });

// A partial file can be complete when a call ended between the last byte and the move into place.
// Its digest is enough to finish the job, and the move has to replace an older file at the
// destination.
TEST_F(DownloaderTest, AVerifiedPartialFileIsTakenOverWithoutARequest) {
    writeFile(partial(), _content);
    writeFile(destination(), "an older installer");

    const DownloadRun run = download(channel());

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    EXPECT_TRUE(_server.requests().isEmpty());
    EXPECT_EQ(readFile(destination()), _content);
    EXPECT_FALSE(QFile::exists(partial()));
    // Even without a transfer there is one report, at 100 percent, so that a progress display
    // still reaches its end.
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].receivedBytes, kSize);
    EXPECT_EQ(run.reports[0].totalBytes, kSize);
    EXPECT_EQ(run.reports[0].fraction(), 1.0);
}

// An installer an earlier call put in place (its card was gone before it could start it) is used
// when its digest says it is the release; anything else there is downloaded over.
TEST_F(DownloaderTest, AnInstallerAlreadyInPlaceIsUsedOnlyWhenItsDigestMatches) {
    struct Case {
        const char* name;
        std::int64_t size;
        QByteArray inPlace;
        // How many requests the case may add: 0 when the file in place is used, 1 when it is
        // downloaded over.
        qsizetype requests;
    };
    serve(ScriptedResponse::resource(_content));
    for (const Case& c :
         {Case{"verified", kSize, _content, 0}, Case{"verified, size unknown", 0, _content, 0},
          Case{"wrong digest", kSize, QByteArray(kSize, 'x'), 1},
          Case{"wrong size", kSize, _content.left(kSize - 1), 1},
          Case{"an older release", 0, QByteArray("an older installer"), 1}}) {
        SCOPED_TRACE(c.name);
        writeFile(destination(), c.inPlace);
        // The server's log grows across the loop, so each case counts from where the previous one
        // ended.
        const auto before = _server.requestsTo("/download/setup.exe").size();

        const DownloadRun run = download(channel(c.size));

        ASSERT_FALSE(run.error) << run.failureText().toStdString();
        EXPECT_EQ(_server.requestsTo("/download/setup.exe").size() - before, c.requests);
        EXPECT_EQ(readFile(destination()), _content);
        EXPECT_FALSE(QFile::exists(partial()));
        ASSERT_FALSE(run.reports.empty());
        // Holds for the cases with an unknown size too: the received count comes from the real
        // bytes, not from the channel's size.
        EXPECT_EQ(run.reports.back().receivedBytes, kSize);
    }
}

TEST_F(DownloaderTest, ProgressCountsTheKeptBytesAndEndsAtTheSize) {
    writeFile(partial(), _content.left(1000));
    // The range request leaves 9000 bytes, sent in pieces of 3000, which gives the transfer
    // several chances to report. The exact counts aren't checked, since the network may join or
    // split pieces.
    serve(ScriptedResponse::resource(_content).inPieces(3000, std::chrono::milliseconds(1)));

    const DownloadRun run = download(channel());

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    ASSERT_FALSE(run.reports.empty());
    EXPECT_GT(run.reports.front().receivedBytes, 1000);
    for (std::size_t i = 1; i < run.reports.size(); ++i) {
        // Strictly greater: a repeated count would fail as well as one that goes backwards.
        EXPECT_GT(run.reports[i].receivedBytes, run.reports[i - 1].receivedBytes);
    }
    EXPECT_EQ(run.reports.back().receivedBytes, kSize);
    EXPECT_EQ(run.reports.back().fraction(), 1.0);
}

TEST_F(DownloaderTest, ARestartedTransferCountsFromZero) {
    writeFile(partial(), _content.left(1000));
    // The false makes the server ignore the range and send all 10000 bytes. Adding them to the
    // kept 1000 would give 11000.
    serve(ScriptedResponse::resource(_content, false));

    const DownloadRun run = download(channel());

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    // Had the kept bytes been counted (or kept), the count would pass the size.
    for (const auto& report : run.reports) {
        EXPECT_LE(report.receivedBytes, kSize);
    }
    EXPECT_EQ(run.reports.back().receivedBytes, kSize);
}

TEST_F(DownloaderTest, AnUnknownSizeGivesNoFraction) {
    serve(ScriptedResponse::resource(_content));

    const DownloadRun run = download(channel(0));

    ASSERT_FALSE(run.error) << run.failureText().toStdString();
    ASSERT_FALSE(run.reports.empty());
    for (const auto& report : run.reports) {
        EXPECT_EQ(report.totalBytes, 0);
        EXPECT_FALSE(report.fraction().has_value());
    }
}

TEST_F(DownloaderTest, CreatesTheMissingFoldersOfTheDestination) {
    serve(ScriptedResponse::resource(_content));
    const QString nested = _folder.filePath(QStringLiteral("a/b/setup.exe"));
    ReleaseDownloader downloader;

    // Calls the downloader directly because the fixture's download() takes no destination. The
    // empty progress callback must be accepted as well.
    const QString result =
        testing::waitForTask(downloader.downloadAndVerify(channel(), nested, {}, uri()));

    EXPECT_EQ(result, nested);
    EXPECT_EQ(readFile(nested), _content);
}

TEST_F(DownloaderTest, OneDownloadPerFileInTheWholeProcess) {
    // The first transfer goes silent midway with its connection open; the next one completes.
    serve(ScriptedResponse::resource(_content).stallAfter(4000));
    serve(ScriptedResponse::resource(_content));
    ReleaseDownloader::Options patient = fast();
    // Keeps the silent connection from timing out while the second download is tried; a timeout
    // would start a retry and upset the request count below.
    patient.idleTimeout = std::chrono::minutes(2);
    // Held by pointer so that the test can destroy the downloader in the middle of its transfer.
    auto first = std::make_unique<ReleaseDownloader>(patient);
    std::int64_t received = 0;
    const auto running = testing::startTask(first->downloadAndVerify(
        channel(), destination(),
        [&](const ReleaseDownloadProgress& p) { received = p.receivedBytes; }, uri()));
    // Only after these bytes have arrived is it certain that the first download holds the file and
    // is stalled.
    ASSERT_TRUE(testing::waitUntil([&] { return received == 4000; }));

    // Another download of the same file, by another spelling of its path, is refused before it
    // touches anything.
    ReleaseDownloader second(fast());
    // Names the same file with an extra "/./", so comparing the raw path strings would let the
    // second download through and two writers would share one partial file.
    const QString samePath = _folder.path() + QStringLiteral("/./setup.exe");
    try {
        testing::waitForTask(second.downloadAndVerify(channel(), samePath, {}, uri()));
        ADD_FAILURE() << "a second download of the same file ran";
    } catch (const ReleaseDownloadException& e) {
        EXPECT_EQ(e.message(), "该安装包正在下载中，请稍后再试。");
    }
    EXPECT_EQ(_server.requestsTo("/download/setup.exe").size(), 1);
    EXPECT_EQ(readFile(partial()), _content.left(4000));
    EXPECT_FALSE(QFile::exists(destination()));

    // Given up, the first download keeps its partial file and lets the file go: the next call
    // resumes it.
    first.reset();
    // The task must have ended before the next call, which would otherwise risk being refused
    // because the file is still taken.
    ASSERT_TRUE(testing::waitUntil([&] { return running->done; }));
    EXPECT_TRUE(running->error);
    const DownloadRun resumed = download(channel());
    ASSERT_FALSE(resumed.error) << resumed.failureText().toStdString();
    EXPECT_EQ(readFile(destination()), _content);
    EXPECT_EQ(rangesSent(), (Ranges{std::nullopt, QByteArray("bytes=4000-")}));
}

TEST(ReleaseDownloaderTlsTest, ResumesOverHttps) {
    QUORVANE_SKIP_UNDER_WINE("the TLS server side of Windows (Schannel) does not serve under Wine; the client side is shown by the installed program against the account service over HTTPS");
    const auto trust = ScriptedHttpServer::trustTestCertificateAuthority();
    ScriptedHttpServer server(ScriptedHttpServer::Mode::Tls);
    const QByteArray content = releaseBytes(300 * 1024);
    server.on("GET", "/setup.exe", ScriptedResponse::resource(content));
    QTemporaryDir folder;
    const QString destination = folder.filePath(QStringLiteral("nested/setup.exe"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("nested"))));
    {
        // The inner scope closes the file, and so flushes it, before the downloader looks at its
        // length.
        QFile part(destination + QStringLiteral(".part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(content.left(70000));
    }
    ReleaseChannel channel;
    channel.sizeBytes = content.size();
    // The digest covers all 307200 bytes, so it matches only if the kept 70000 and the 237200
    // fetched over TLS join without a gap or overlap.
    channel.sha256 = sha256Hex(content);

    ReleaseDownloader downloader;
    const QString result = testing::waitForTask(downloader.downloadAndVerify(
        channel, destination, {}, QUrl(server.url(QStringLiteral("/setup.exe")))));

    EXPECT_EQ(result, destination);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("range"), QByteArray("bytes=70000-"));
}

TEST(ReleaseDownloadProgressTest, FractionIsClamped) {
    EXPECT_EQ((ReleaseDownloadProgress{50, 200}.fraction()), 0.25);
    // 300 of 200 would be 1.5 and is cut to 1.0. A total that isn't positive gives no fraction
    // instead of a division.
    EXPECT_EQ((ReleaseDownloadProgress{300, 200}.fraction()), 1.0);
    EXPECT_EQ((ReleaseDownloadProgress{5, -1}.fraction()), std::nullopt);
}

}  // namespace
}  // namespace quorvane::core
