// Plans, announcements and their event stream, the release manifest and the installer download,
// and the answers every route shares.

#include <openssl/sha.h>

#include "event_stream_reader.h"
#include "service_fixture.h"

namespace quorvane::testing {
namespace {

using ContentTest = ServiceTest;

// Writes each byte as two lowercase hex digits, high half first: 0xaf splits into 10 and 15, so
// "af". This computes the expected checksum independently of the service.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// Each data line's announcement titles, in order.
std::vector<std::vector<std::string>> dataEvents(const std::string& text) {
    std::vector<std::vector<std::string>> events;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // Text after the last newline is left alone: the stream may have been cut in the middle of
        // a data line, and parsing half of its JSON would throw. The next call, on a longer text,
        // sees the line whole.
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // rfind from position 0 can only match at the start, so this is a prefix test. Blank
        // lines, comments and other fields fall out here, which makes the number of events the
        // number of lists pushed.
        if (line.rfind("data:", 0) != 0) {
            continue;
        }
        // Drops the five characters of "data:"; a space after the colon is whitespace to the JSON
        // parser.
        const Json payload = Json::parse(line.substr(5));
        std::vector<std::string> titles;
        for (const Json& a : payload.at("announcements")) {
            titles.push_back(a.at("title"));
        }
        events.push_back(titles);
    }
    return events;
}

TEST_F(ContentTest, PlansArePublicAndComplete) {
    const Answer a = get("/api/plans");
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.body.size(), 3u);
    const Json& plan = a.body[0];
    EXPECT_EQ(plan["id"], "plan_starter-monthly");
    EXPECT_EQ(plan["code"], "starter-monthly");
    EXPECT_EQ(plan["priceAmount"], 2800);
    EXPECT_EQ(plan["currency"], "cny");
    EXPECT_EQ(plan["billingInterval"], "monthly");
    EXPECT_EQ(plan["deviceLimit"], 3);
    EXPECT_EQ(plan["trialEnabled"], true);
    EXPECT_EQ(a.body[1]["billingInterval"], "quarterly");
    EXPECT_EQ(a.body[2]["billingInterval"], "yearly");
}

TEST_F(ContentTest, AnnouncementsListNewestFirst) {
    const std::string token = tokenFor("user@example.com");
    // The clock moves on before the post, so the new announcement is later than the one already
    // there, and publishedAt can be checked as exactly kStart plus one second.
    advance(kSecond);
    svc::Announcement later;
    later.title = "维护通知";
    later.body = "今晚维护。";
    later.category = "maintenance";
    later.priority = "high";
    later.surface = "notices";
    later.popup = true;
    _store->postAnnouncement(later);
    const Answer a = get("/api/announcements", token);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.body.size(), 2u);
    EXPECT_EQ(a.body[0]["title"], "维护通知");
    EXPECT_EQ(a.body[0]["popup"], true);
    EXPECT_EQ(a.body[0]["publishedAt"], svc::isoTime(kStart + kSecond));
    EXPECT_EQ(a.body[1]["title"], "欢迎使用 Quorvane");
    EXPECT_TRUE(a.body[1]["id"].is_string());
}

TEST_F(ContentTest, TheStreamPushesTheWholeListOnEveryChangeFromAnyProcess) {
    const std::string token = tokenFor("user@example.com");
    auto client = std::make_unique<httplib::Client>("127.0.0.1", _host->port());
    EventStreamReader stream(
        std::move(client), "/api/announcements/stream",
        {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}});
    // The first event comes without any change: a new stream opens with the list as it stands.
    // Waiting for it also puts the subscription in place before the command below posts.
    ASSERT_TRUE(
        stream.waitFor([](const std::string& t, bool) { return dataEvents(t).size() == 1; }));
    EXPECT_EQ(dataEvents(stream.text())[0], std::vector<std::string>{"欢迎使用 Quorvane"});

    // The admin command line writes through its own connection, as it would from a terminal.
    std::string output;
    ASSERT_EQ(admin({"post-announcement", "--title", "新节点上线", "--body", "东京 02 已可用。"},
                    &output),
              0)
        << output;
    ASSERT_TRUE(stream.waitFor([](const std::string& t, bool) {
        return dataEvents(t).size() == 2;
    })) << stream.text();
    const auto second = dataEvents(stream.text())[1];
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], "新节点上线");

    // The command prints "posted ", the id and a newline. The prefix is 7 characters long, so with
    // "posted ab12" the newline is at 11 and the id is the 4 characters from 7.
    const std::string id = output.substr(std::string("posted ").size(),
                                         output.find('\n') - std::string("posted ").size());
    ASSERT_EQ(admin({"remove-announcement", "--id", id}), 0);
    ASSERT_TRUE(
        stream.waitFor([](const std::string& t, bool) { return dataEvents(t).size() == 3; }));
    EXPECT_EQ(dataEvents(stream.text())[2], std::vector<std::string>{"欢迎使用 Quorvane"});

    // A quiet line carries keep-alive comments, which clients skip.
    ASSERT_TRUE(stream.waitFor([](const std::string& t, bool) {
        // The newline in front pins the comment to the start of a line. dataEvents skips such
        // lines, so they don't disturb the counts above.
        return t.find("\n: keep-alive\n") != std::string::npos;
    }));
}

TEST_F(ContentTest, StoppingTheServiceEndsOpenStreams) {
    const std::string token = tokenFor("user@example.com");
    EventStreamReader stream(std::make_unique<httplib::Client>("127.0.0.1", _host->port()),
                             "/api/announcements/stream", {{"Authorization", "Bearer " + token}});
    // Stopping must wait for the first event, or the service could be gone before the stream was
    // ever open and the test would prove nothing.
    ASSERT_TRUE(stream.waitFor([](const std::string& t, bool) { return !dataEvents(t).empty(); }));
    _host->stop();
    EXPECT_TRUE(stream.waitFor([](const std::string&, bool ended) { return ended; }));
}

TEST_F(ContentTest, TheManifestDescribesThePublishedInstaller) {
    const Answer a = get("/api/releases");
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["generatedAt"], svc::isoTime(kStart));
    ASSERT_EQ(a.body["channels"].size(), 1u);
    const Json& c = a.body["channels"][0];
    EXPECT_EQ(c["platform"], "windows");
    EXPECT_EQ(c["artifactName"], "quorvane-setup-1.0.23.exe");
    EXPECT_EQ(c["sizeBytes"], _artifactBytes.size());
    EXPECT_EQ(c["sha256"], sha256Hex(_artifactBytes));
    EXPECT_EQ(c["latestVersion"], "1.0.23");
    EXPECT_EQ(c["minimumSupportedVersion"], "1.0.0");
    EXPECT_EQ(c["forceUpgrade"], false);
    EXPECT_EQ(c["rolloutPercent"], 100);
    EXPECT_EQ(c["rolloutEligible"], true);
    EXPECT_EQ(c["downloadPath"], "/api/releases/download/windows");
    EXPECT_FALSE(c.contains("downloadUrl"));

    // A stale sign-in still gets the manifest, so a forced upgrade cannot be missed.
    const std::string token = tokenFor("user@example.com");
    advance(kDay);
    const Answer stale = get("/api/releases", token);
    EXPECT_EQ(stale.status, 200);
    EXPECT_FALSE(stale.body["channels"][0].contains("rolloutBucket"));
}

TEST_F(ContentTest, ForcingAnUpgradeShowsInTheNextManifest) {
    std::string output;
    ASSERT_EQ(admin({"force-upgrade", "--minimum", "1.0.23"}, &output), 0) << output;
    // Copies the channel out, because the Answer is a temporary that is gone after this statement.
    // Each get asks the running service again, so the change shows without a restart.
    Json c = get("/api/releases").body["channels"][0];
    EXPECT_EQ(c["forceUpgrade"], true);
    EXPECT_EQ(c["minimumSupportedVersion"], "1.0.23");

    ASSERT_EQ(admin({"force-upgrade", "--off"}), 0);
    c = get("/api/releases").body["channels"][0];
    EXPECT_EQ(c["forceUpgrade"], false);

    EXPECT_EQ(admin({"force-upgrade", "--minimum", "not a version"}, &output), 2);
}

TEST_F(ContentTest, TheInstallerDownloadHonoursRanges) {
    const std::size_t size = _artifactBytes.size();
    const Answer whole = get("/api/releases/download/windows");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.raw, _artifactBytes);
    EXPECT_EQ(whole.header("Accept-Ranges"), std::string("bytes"));

    // Each row gives the slice of the file the answer must hold. An end past the file is cut to
    // its last byte, so 100 to twice the size leaves size - 100 bytes; "-10" means the last ten
    // bytes, starting at size - 10. The first row needs an installer of more than 1000 bytes.
    const struct {
        std::string range;
        int status;
        std::size_t first;
        std::size_t length;
    } cases[] = {
        {"bytes=1000-", 206, 1000, size - 1000},
        {"bytes=0-99", 206, 0, 100},
        {"bytes=" + std::to_string(size - 1) + "-", 206, size - 1, 1},
        {"bytes=100-" + std::to_string(size * 2), 206, 100, size - 100},
        {"bytes=-10", 206, size - 10, 10},
        {"bytes=0-1,5-9", 200, 0, size},  // several ranges: the whole file
    };
    for (const auto& c : cases) {
        const Answer a = get("/api/releases/download/windows", "", {{"Range", c.range}});
        ASSERT_EQ(a.status, c.status) << c.range;
        EXPECT_EQ(a.raw, _artifactBytes.substr(c.first, c.length)) << c.range;
        if (c.status == 206) {
            // The last position is inclusive, hence the minus one: first 0 and length 100 give
            // "bytes 0-99/" and the size.
            EXPECT_EQ(a.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + c.length - 1) + "/" +
                                                     std::to_string(size))
                << c.range;
        }
    }
    // Positions count from 0, so a start equal to the size is already one past the last byte and
    // nothing can be served.
    for (const std::string& range :
         {"bytes=" + std::to_string(size) + "-", std::string("bytes=999999999-")}) {
        const Answer a = get("/api/releases/download/windows", "", {{"Range", range}});
        EXPECT_EQ(a.status, 416) << range;
        EXPECT_EQ(a.body["message"],
                  "请求的下载范围超出安装包大小（" + std::to_string(size) + " 字节）。");
    }
    const Answer missing = get("/api/releases/download/android");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["message"], "该平台暂未提供安装包。");
}

class RedirectingContentTest : public ServiceTest {
protected:
    // Takes the base configuration and switches on redirects alone, so the set-up differs from
    // ContentTest in this one setting.
    svc::ServiceConfig config() override {
        svc::ServiceConfig c = ServiceTest::config();
        c.redirectDownloads = true;
        return c;
    }
};

TEST_F(RedirectingContentTest, TheDownloadAddressSendsClientsOnToTheStoredFile) {
    // The range plays no part in the redirect; the client has to send it again to the new address,
    // where it takes effect and yields 206. A platform without an installer gets its 404 here
    // rather than a redirect to nothing.
    const Answer redirect = get("/api/releases/download/windows", "", {{"Range", "bytes=1000-"}});
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), "/api/releases/storage/windows");
    const Answer stored = get("/api/releases/storage/windows", "", {{"Range", "bytes=1000-"}});
    EXPECT_EQ(stored.status, 206);
    EXPECT_EQ(stored.raw, _artifactBytes.substr(1000));
    EXPECT_EQ(get("/api/releases/download/android").status, 404);
}

TEST_F(ContentTest, AnInstallerChangedAfterStartIsNotHandedOut) {
    // The temporary stream is closed at the end of the statement, so the eight extra bytes are in
    // the file before the request goes out. The expected answer is then 503, since the file no
    // longer matches what was published.
    std::ofstream(_artifactFile, std::ios::binary | std::ios::app) << "tampered";
    const Answer a = get("/api/releases/download/windows");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body["message"], "安装包正在更新，请稍后重试。");
}

TEST_F(ContentTest, EveryErrorAnswerCarriesAMessage) {
    const Answer unknown = get("/api/no-such-route");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["message"], "请求的接口不存在。");

    // 102400 spaces are not valid JSON either, so 413 instead of 400 shows that size is judged
    // before content.
    const Answer huge = postRaw("/api/auth/login", std::string(100 * 1024, ' '));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(huge.body["message"], "请求体过大。");

    // A range header on an ordinary route is ignored rather than slicing the JSON.
    const Answer ranged = get("/api/plans", "", {{"Range", "bytes=5-"}});
    EXPECT_EQ(ranged.status, 200);
    EXPECT_TRUE(ranged.body.is_array());

    const Answer health = get("/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.header("Content-Type"), std::string("application/json; charset=utf-8"));
}

}  // namespace
}  // namespace quorvane::testing
