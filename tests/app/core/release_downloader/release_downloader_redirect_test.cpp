// Release hosts answer a download with the address of their storage. The downloader follows a
// few such redirects, never from https down to http, keeps asking for the bytes it lacks, and
// still hands over nothing its digest does not match.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "downloader_fixture.h"
#include "support/qt/wine.h"

namespace quorvane::core {
namespace {

// The user texts are compared whole, so a change of wording in the downloader has to be made here
// too.
const QString kTooManyRedirects = QStringLiteral("下载地址重定向次数过多，请稍后重试。");
const QString kRedirectRefused = QStringLiteral("下载地址被重定向到不安全的地址，已停止下载。");
const QString kDigestFailed = QStringLiteral("安装包校验失败，请重新下载。");

// Large enough for the resume points used below: 500, 1000 and 15000 bytes.
constexpr qsizetype kSize = 40000;

// Two TLS servers (the release host and its storage) and a plain one, with every request they
// receive logged in arrival order as "<server> <path> <range or ->".
struct Hosts {
    // Declared first, so it is taken before the servers start and released after they are gone.
    std::shared_ptr<void> trust = ScriptedHttpServer::trustTestCertificateAuthority();
    ScriptedHttpServer origin{ScriptedHttpServer::Mode::Tls};
    ScriptedHttpServer storage{ScriptedHttpServer::Mode::Tls};
    ScriptedHttpServer plain{ScriptedHttpServer::Mode::Plain};
    // Shared by the three servers, so it shows the order of requests across hosts, which each
    // server's own list could not.
    QStringList log;

    // The handlers are connected before any route exists, so no request escapes the log. They
    // capture this, so a Hosts object has to stay where it was built.
    Hosts() {
        watch(origin, QStringLiteral("origin"));
        watch(storage, QStringLiteral("storage"));
        watch(plain, QStringLiteral("plain"));
    }

    // The location is sent exactly as given, which lets a case use a relative path or a foreign
    // scheme.
    static ScriptedResponse to(int status, const QString& location) {
        return ScriptedResponse::status(status).withHeader("Location", location.toUtf8());
    }

private:
    // The server is also the context object of the connection, so the handler goes away with it.
    // The signal passes the index of the request in the server's own list.
    void watch(ScriptedHttpServer& server, const QString& name) {
        QObject::connect(&server, &ScriptedHttpServer::requestReceived, &server,
                         [this, &server, name](int index) {
                             const testing::RecordedRequest& request = server.requests().at(index);
                             log.append(name + ' ' + QString::fromUtf8(request.path) + ' ' +
                                        QString::fromUtf8(request.header("range").value_or("-")));
                         });
    }
};

// One row of the table: the routes to set up, the state before the call, and the outcome with its
// full request log.
struct RedirectCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    // A function rather than ready routes, because the servers' addresses are known only once a
    // Hosts object exists.
    std::function<void(Hosts&, const QByteArray& content)> routes;
    // Where the published address points: "origin" (https) or "plain" (http).
    bool startsPlain = false;
    // How much of the file the partial file holds before the call.
    qsizetype kept = 0;
    // Empty for success, else the ReleaseDownloadException's message.
    QString failure = {};
    // The whole expected log in order, so one request too many fails the case just as a missing
    // one does.
    QStringList requests = {};
};

void PrintTo(const RedirectCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds on TestWithParam instead of DownloaderTest, because a case needs three servers where that
// fixture has one.
class RedirectTest : public ::testing::TestWithParam<RedirectCase> {};

// Sets up the row's routes and partial file, runs one download from the published address, then
// checks the outcome, the destination file and the request log.
TEST_P(RedirectTest, FollowsTheReleaseHostToItsStorageOnlyWhereItIsSafe) {
    // Comes before Hosts is built, because its constructor already creates the TLS servers.
    QUORVANE_SKIP_UNDER_WINE(
        "the TLS server side of Windows (Schannel) does not serve under Wine; the redirects are "
        "shown on Linux and the download over HTTPS by the installed program");
    const RedirectCase& c = GetParam();
    Hosts hosts;
    const QByteArray content = releaseBytes(kSize);
    c.routes(hosts, content);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString destination = folder.filePath(QStringLiteral("setup.exe"));
    // Leaves a correct beginning of the file, as an interrupted download would. With kept = 1000
    // the first request has to ask for bytes=1000-. The file closes at the end of this block, so
    // its bytes are on disk before the download starts.
    if (c.kept > 0) {
        QFile part(destination + QStringLiteral(".part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        ASSERT_EQ(part.write(content.left(c.kept)), c.kept);
    }
    ReleaseChannel channel;
    channel.sizeBytes = kSize;
    channel.sha256 = sha256Hex(content);
    ReleaseDownloader::Options options;
    options.requestTimeout = std::chrono::seconds(5);
    options.idleTimeout = std::chrono::seconds(5);
    ReleaseDownloader downloader(options);
    // Only the published address differs between plain and https starts; the path is the same, so
    // a case picks its server with startsPlain.
    const QUrl start((c.startsPlain ? hosts.plain : hosts.origin).url("/download/setup.exe"));

    DownloadRun run;
    try {
        run.result =
            testing::waitForTask(downloader.downloadAndVerify(channel, destination, {}, start),
                                 std::chrono::seconds(30));
    } catch (...) {
        // A missed deadline lands here too. It still fails the case, since it is neither a success
        // nor a ReleaseDownloadException.
        run.error = std::current_exception();
    }

    if (c.failure.isEmpty()) {
        ASSERT_FALSE(run.error) << run.failureText().toStdString();
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing the whole content also catches a resumed part that was written at the wrong
        // offset.
        EXPECT_EQ(file.readAll(), content);
    } else {
        EXPECT_TRUE(run.failedWithReleaseException()) << run.failureText().toStdString();
        EXPECT_EQ(run.failureText(), c.failure);
        // A refused download must leave nothing under the final name, where it could be taken for
        // a checked installer.
        EXPECT_FALSE(QFile::exists(destination));
    }
    // Checked after success and failure alike: in the refused cases it shows that the forbidden
    // address was never asked.
    EXPECT_EQ(hosts.log, c.requests);
}

// A storage answer that honours the Range header, unlike the resource(content, false) used for the
// case that ignores it.
ScriptedResponse file(const QByteArray& content) {
    return ScriptedResponse::resource(content);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectTest,
    ::testing::Values(
        RedirectCase{
            "to_storage_on_another_host_keeping_the_range",
            [](Hosts& h, const QByteArray& content) {
                // The query belongs to the address but not to the logged path, so the expected log
                // has /blobs/setup.exe without it.
                h.origin.on("GET", "/download/setup.exe",
                            Hosts::to(302, h.storage.url("/blobs/setup.exe?sig=abc")));
                h.storage.on("GET", "/blobs/setup.exe", file(content));
            },
            false,
            1000,
            {},
            {"origin /download/setup.exe bytes=1000-", "storage /blobs/setup.exe bytes=1000-"}},
        RedirectCase{"relative_location_resolved_against_the_request",
                     [](Hosts& h, const QByteArray& content) {
                         // Resolved against /download/setup.exe: the two dots leave /download,
                         // which gives /files/setup.exe on the same host.
                         h.origin.on("GET", "/download/setup.exe",
                                     Hosts::to(301, "../files/setup.exe"));
                         h.origin.on("GET", "/files/setup.exe", file(content));
                     },
                     false,
                     0,
                     {},
                     {"origin /download/setup.exe -", "origin /files/setup.exe -"}},
        RedirectCase{"five_redirects_of_every_kind",
                     [](Hosts& h, const QByteArray& content) {
                         // Five redirects, 301, 302, 303, 307 and 308, make six requests with the
                         // final answer, and that is still allowed. Each one must repeat
                         // bytes=500-.
                         h.origin.on("GET", "/download/setup.exe", Hosts::to(301, "/r2"));
                         h.origin.on("GET", "/r2", Hosts::to(302, "/r3"));
                         h.origin.on("GET", "/r3", Hosts::to(303, "/r4"));
                         h.origin.on("GET", "/r4", Hosts::to(307, h.storage.url("/r5")));
                         // A relative location after the change of host resolves against the
                         // storage, not against the release host.
                         h.storage.on("GET", "/r5", Hosts::to(308, "/blobs/setup.exe"));
                         h.storage.on("GET", "/blobs/setup.exe", file(content));
                     },
                     false,
                     500,
                     {},
                     {"origin /download/setup.exe bytes=500-", "origin /r2 bytes=500-",
                      "origin /r3 bytes=500-", "origin /r4 bytes=500-", "storage /r5 bytes=500-",
                      "storage /blobs/setup.exe bytes=500-"}},
        RedirectCase{"a_sixth_redirect_is_a_loop",
                     [](Hosts& h, const QByteArray&) {
                         // The address points to itself. The first request and five followed
                         // redirects make six requests; the sixth redirect answer ends the
                         // download without a seventh.
                         h.origin.on("GET", "/download/setup.exe",
                                     Hosts::to(302, "/download/setup.exe"));
                     },
                     false, 0, kTooManyRedirects, QStringList(6, "origin /download/setup.exe -")},
        RedirectCase{"https_down_to_http_is_refused",
                     [](Hosts& h, const QByteArray& content) {
                         h.origin.on("GET", "/download/setup.exe",
                                     Hosts::to(302, h.plain.url("/blobs/setup.exe")));
                         // The plain server would deliver the right bytes, so the failure can only
                         // come from the refused step down to http.
                         h.plain.on("GET", "/blobs/setup.exe", file(content));
                     },
                     false,
                     0,
                     kRedirectRefused,
                     {"origin /download/setup.exe -"}},
        RedirectCase{"https_to_a_scheme_that_is_not_http_is_refused",
                     [](Hosts& h, const QByteArray&) {
                         // A local file address must not be opened either; the log ends with the
                         // request that received it.
                         h.origin.on("GET", "/download/setup.exe",
                                     Hosts::to(302, "file:///tmp/setup.exe"));
                     },
                     false,
                     0,
                     kRedirectRefused,
                     {"origin /download/setup.exe -"}},
        RedirectCase{"http_up_to_https_is_followed",
                     [](Hosts& h, const QByteArray& content) {
                         // The opposite direction is allowed, since moving from http to https
                         // loses no protection.
                         h.plain.on("GET", "/download/setup.exe",
                                    Hosts::to(307, h.storage.url("/blobs/setup.exe")));
                         h.storage.on("GET", "/blobs/setup.exe", file(content));
                     },
                     true,
                     0,
                     {},
                     {"plain /download/setup.exe -", "storage /blobs/setup.exe -"}},
        RedirectCase{"a_redirect_without_a_location_fails_with_its_status",
                     [](Hosts& h, const QByteArray&) {
                         // A 302 without a Location header gives nowhere to go, so it is reported
                         // like any other failed status, with its number.
                         h.origin.on("GET", "/download/setup.exe", ScriptedResponse::status(302));
                     },
                     false,
                     0,
                     QStringLiteral("下载失败（302）"),
                     {"origin /download/setup.exe -"}},
        RedirectCase{
            "storage_ignoring_the_range_restarts_from_zero",
            [](Hosts& h, const QByteArray& content) {
                h.origin.on("GET", "/download/setup.exe",
                            Hosts::to(302, h.storage.url("/blobs/setup.exe")));
                // The storage sends all 40000 bytes although bytes=1000- was asked. Appending them
                // to the 1000 kept bytes would give 41000, so the partial file has to start over.
                h.storage.on("GET", "/blobs/setup.exe", ScriptedResponse::resource(content, false));
            },
            false,
            1000,
            {},
            {"origin /download/setup.exe bytes=1000-", "storage /blobs/setup.exe bytes=1000-"}},
        RedirectCase{"the_digest_still_decides",
                     [](Hosts& h, const QByteArray& content) {
                         h.origin.on("GET", "/download/setup.exe",
                                     Hosts::to(302, h.storage.url("/blobs/setup.exe")));
                         // Exactly as long as the real file, so a check of the size cannot notice
                         // the swap and only the digest can.
                         h.storage.on("GET", "/blobs/setup.exe",
                                      file(QByteArray(content.size(), 'x')));
                     },
                     false,
                     0,
                     kDigestFailed,
                     {"origin /download/setup.exe -", "storage /blobs/setup.exe -"}}),
    [](const auto& info) { return info.param.name; });

// A redirect's target may be short-lived, so a retry must not go straight back to the storage
// address it was given before.
TEST(RedirectRetryTest, EveryAttemptStartsAgainAtThePublishedAddress) {
    QUORVANE_SKIP_UNDER_WINE(
        "the TLS server side of Windows (Schannel) does not serve under Wine; the redirects are "
        "shown on Linux and the download over HTTPS by the installed program");
    Hosts hosts;
    const QByteArray content = releaseBytes(kSize);
    // Registered once but used twice: this route answers both attempts with the same redirect.
    hosts.origin.on("GET", "/download/setup.exe",
                    Hosts::to(302, hosts.storage.url("/blobs/setup.exe")));
    // The storage drops the first transfer midway; the retry goes through the host again and
    // resumes where the file ends.
    hosts.storage.on("GET", "/blobs/setup.exe", file(content).closeAfter(15000));
    // The two storage answers are used in the order they were added: the first closes after 15000
    // of the 40000 bytes, the second serves the resumed request.
    hosts.storage.on("GET", "/blobs/setup.exe", file(content));
    QTemporaryDir folder;
    const QString destination = folder.filePath(QStringLiteral("setup.exe"));
    ReleaseChannel channel;
    channel.sizeBytes = kSize;
    channel.sha256 = sha256Hex(content);
    // Runs with the default options, since the dropped connection ends the first attempt without
    // waiting for a time limit.
    ReleaseDownloader downloader;

    const QString result = testing::waitForTask(downloader.downloadAndVerify(
        channel, destination, {}, QUrl(hosts.origin.url("/download/setup.exe"))));

    // On success the task returns the path of the finished file, which is the destination it was
    // given.
    EXPECT_EQ(result, destination);
    // The host appears again before the second storage request, and both requests of the retry
    // carry the range, so the resume point survives the redirect.
    EXPECT_EQ(hosts.log, (QStringList{"origin /download/setup.exe -", "storage /blobs/setup.exe -",
                                      "origin /download/setup.exe bytes=15000-",
                                      "storage /blobs/setup.exe bytes=15000-"}));
}

}  // namespace
}  // namespace quorvane::core
