// Requests a hostile or broken client sends: each behaviour has its own table of requests and
// the answers they must get. Everything waits on conditions with a deadline.

#include <condition_variable>
#include <thread>

#include "raw_connection.h"
#include "service_fixture.h"
#include "support/text.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFingerprint = "quorvane-0123456789abcdef0123456789abcdef";

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Frames a body in chunked transfer coding: each chunk is its size in hex, a line break, its bytes
// and another line break, and a chunk of size zero ends the body. chunked("hello", 3) sends "hel"
// as 3 and "lo" as 2, then the 0. `piece` must not be zero, or the loop would never advance.
std::string chunked(const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Adds raw requests to the service fixture. They go out byte for byte, which lets a test send
// framing that an HTTP client library would correct or refuse to send.
class HostileClientTest : public ServiceTest {
protected:
    int port() const { return _host->port(); }

    // Sends one request on a connection of its own. A missing answer is recorded as a failure and
    // replaced by an empty RawAnswer, because a function that returns a value can't use ASSERT and
    // the caller still needs something to compare.
    RawAnswer exchange(const std::string& request) {
        RawConnection connection(port());
        connection.send(request);
        auto answer = connection.read();
        if (!answer) {
            ADD_FAILURE() << "no answer to " << request.substr(0, 80);
            return {};
        }
        return *answer;
    }
};

TEST_F(HostileClientTest, DeeplyNestedBodiesAreRefusedBeforeParsing) {
    // The object itself is one level, so depth - 1 arrays go inside it: nested(64) has 63 opening
    // brackets.
    const auto nested = [](std::size_t depth) {
        return R"({"email":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               R"(,"password":"x"})";
    };
    // The limit lies between 64 and 65 levels. At 64 the body is parsed and fails on the type of
    // email, which shows the depth check let it through; the 200 brackets inside quotes get as far
    // as the password check.
    const struct {
        std::string body;
        int status;
        const char* message;
    } cases[] = {
        {nested(6000), 400, "请求体嵌套层级过深。"},
        {nested(65), 400, "请求体嵌套层级过深。"},
        {nested(64), 400, "字段 email 必须是文本。"},
        // Brackets inside a text are only text.
        {R"({"email":")" + std::string(200, '[') + R"(","password":"x"})", 401, "邮箱或密码错误。"},
    };
    for (const auto& c : cases) {
        const Answer a = postRaw("/api/auth/login", c.body);
        EXPECT_EQ(a.status, c.status) << c.body.substr(0, 40);
        EXPECT_EQ(a.body["message"], c.message) << c.body.substr(0, 40);
    }
    EXPECT_EQ(get("/api/health").status, 200);
}

TEST_F(HostileClientTest, BodiesAndHeadsAreBoundedHoweverTheyAreFramed) {
    const std::string login = R"({"email":"nobody@example.com","password":"correct horse"})";
    const std::string big =
        R"({"email":"a@b.cd","password":")" + std::string(70'000, 'x') + R"("})";
    const std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The declared length is refused with none of its body sent, so the answer may not wait for
    // the 70000 bytes. In the long framing each chunk carries a single byte but takes 1007 on the
    // wire: 1100 of them make a body of 1100 bytes from 1107700 sent, so a limit on the decoded
    // body alone would let it pass. The tiny pieces end in 401, not 400, because the login was put
    // together correctly. Five fillers of 4012 bytes add up to 20060.
    const struct {
        const char* what;
        std::string request;
        int status;
        const char* message;
    } cases[] = {
        {"chunked body past the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(big, 4096), 413, "请求体过大。"},
        {"chunked body in tiny pieces within the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(login, 3), 401, "邮箱或密码错误。"},
        {"chunked framing far longer than its body",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             repeated("1;" + std::string(1000, 'e') + "\r\n \r\n", 1100) + "0\r\n\r\n",
         413, "请求体过大。"},
        {"declared length past the limit", head + "Content-Length: 70000\r\n\r\n", 413,
         "请求体过大。"},
        {"both framings at once",
         head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
         "请求格式错误。"},
        {"too many headers", head + repeated("X-Filler: 1\r\n", 100) + "\r\n", 431,
         "请求头过多或过大。"},
        {"one header too long", head + "X-Filler: " + std::string(20'000, 'y') + "\r\n\r\n", 431,
         "请求头过多或过大。"},
        {"head too large in total",
         head + repeated("X-Filler: " + std::string(4000, 'z') + "\r\n", 5) + "\r\n", 431,
         "请求头过多或过大。"},
        {"request line too long", "GET /api/" + std::string(9000, 'p') + " HTTP/1.1\r\n\r\n", 414,
         "请求地址过长。"},
    };
    for (const auto& c : cases) {
        const RawAnswer a = exchange(c.request);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.json["message"], c.message) << c.what;
    }
}

TEST_F(HostileClientTest, RangesAreOnlyInterpretedWhereAnInstallerIsDownloaded) {
    const std::string size = std::to_string(_artifactBytes.size());
    const struct {
        std::string path;
        std::string range;
        int status;
        std::string contentRange;
    } cases[] = {
        {"/api/plans", "items=0-5", 200, ""},
        {"/api/plans", "bytes=oops", 200, ""},
        {"/api/releases/download/windows", "items=0-5", 200, ""},
        {"/api/releases/download/windows", "bytes=9-2", 200, ""},
        {"/api/releases/download/windows", "bytes=0-1,5-6", 200, ""},
        {"/api/releases/download/windows", "bytes=0-9", 206, "bytes 0-9/" + size},
        {"/api/releases/download/windows", "bytes=999999999-", 416, "bytes */" + size},
    };
    for (const auto& c : cases) {
        const Answer a = get(c.path, "", {{"Range", c.range}});
        EXPECT_EQ(a.status, c.status) << c.path << " " << c.range;
        EXPECT_EQ(a.header("Content-Range"), c.contentRange) << c.path << " " << c.range;
    }
    // A route that reads a body is not turned away by a range it ignores.
    signUp("ranged@example.com");
    const auto login =
        _client->Post("/api/auth/login", {{"Range", "items=0-5"}},
                      Json{{"email", "ranged@example.com"}, {"password", "correct horse"}}.dump(),
                      "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
}

TEST_F(HostileClientTest, APostWithoutBodyOrLengthIsAnEmptyBody) {
    const std::string token = tokenFor("bodiless@example.com");
    const std::string device = registerDevice(token, kFingerprint);
    // Sends neither Content-Length nor Transfer-Encoding; HTTP reads such a request as having no
    // body, so the server must not wait for one.
    const auto request = [&token](const std::string& path) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\n\r\n";
    };
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {"/api/trial/activate", 200},
        {"/api/devices/" + device + "/revoke", 200},
        {"/api/auth/login", 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(request(c.path)).status, c.status) << c.path;
    }
    // Several of them on one kept-alive connection, each answered in turn.
    RawConnection connection(port());
    // Both requests leave in one write, before any answer is read. Were the second taken for the
    // body of the first, only one answer would come back. The device is already revoked by the
    // table above, so revoking again must succeed as well.
    connection.send(request("/api/devices/" + device + "/revoke") +
                    request("/api/devices/" + device + "/revoke"));
    for (int i = 0; i < 2; ++i) {
        const auto a = connection.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
    }
}

TEST_F(HostileClientTest, AdminTextsMustBeValidUtf8) {
    // The rows break UTF-8 in different ways: 0xff never occurs in it, c0 af spells a slash in two
    // bytes where one is enough, e5 85 lacks its third byte, and ed a0 80 encodes a surrogate. The
    // last row is valid Chinese text, so the check can't simply demand ASCII.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"post-announcement", "--title", "bad \xff title", "--body", "b"},
         2,
         "--title is not valid UTF-8 text"},
        {{"post-announcement", "--title", "t", "--body", "overlong \xc0\xaf"},
         2,
         "--body is not valid UTF-8 text"},
        {{"post-announcement", "--title", "t", "--body", "cut \xe5\x85"},
         2,
         "--body is not valid UTF-8 text"},
        {{"create-user", "--email", "u@example.com", "--name", "surrogate \xed\xa0\x80"},
         2,
         "--name is not valid UTF-8 text"},
        {{"post-announcement", "--title", "维护通知", "--body", "今晚 23:00 维护。"}, 0, "posted"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(admin(c.args, &output), c.exitCode) << c.args[2];
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    const Answer list = get("/api/announcements", tokenFor("reader@example.com"));
    ASSERT_EQ(list.status, 200);
    for (const Json& a : list.body) {
        EXPECT_TRUE(svc::isValidUtf8(a["title"].get<std::string>()));
    }
    EXPECT_EQ(list.body[0]["title"], "维护通知");
    // No path around the command line writes such a row either.
    svc::Announcement bad;
    bad.title = "\xff";
    bad.body = "b";
    EXPECT_THROW(_store->postAnnouncement(bad), std::invalid_argument);
}

TEST_F(HostileClientTest, TrafficIsGrantedOnlyToAnActiveDeviceOfTheAccount) {
    const std::string token = tokenFor("seats@example.com");
    subscribe("seats@example.com");
    const std::string revoked = "quorvane-revoked-device-0001";
    const std::string revokedId = registerDevice(token, revoked);
    ASSERT_EQ(post("/api/devices/" + revokedId + "/revoke", Json(), token).status, 200);
    for (const char* fp : {"quorvane-seat-0002", "quorvane-seat-0003"}) {
        registerDevice(token, fp);
    }
    // The client's own order: register, then assign, then fetch the profile.
    registerDevice(token, kFingerprint);
    const char* kUnknown = "当前设备尚未登记或已被移除，请先在设备页登记本机。";
    const char* kMismatch = "节点分配与当前设备不匹配，请重新选择节点。";
    // No fingerprint, a revoked one and one that was never registered get the same refusal. A null
    // message marks the row that must succeed, whose token the loop keeps for the next table.
    const struct {
        Json body;
        int status;
        const char* message;
    } assignments[] = {
        {Json::object(), 403, kUnknown},
        {Json{{"nodeId", "hk-01"}}, 403, kUnknown},
        {Json{{"nodeId", "hk-01"}, {"deviceFingerprint", revoked}}, 403, kUnknown},
        {Json{{"nodeId", "hk-01"}, {"deviceFingerprint", "quorvane-no-seat-left"}}, 403, kUnknown},
        {Json{{"nodeId", "hk-01"}, {"deviceFingerprint", kFingerprint}}, 200, nullptr},
    };
    std::string assignment;
    for (const auto& c : assignments) {
        const Answer a = post("/api/nodes/assign", c.body, token);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        if (c.message != nullptr) {
            EXPECT_EQ(a.body["message"], c.message) << c.body.dump();
        } else {
            assignment = a.body["assignmentToken"];
        }
    }
    // Built only after the loop above, since its rows copy the token found there. The token alone
    // isn't enough: it has to come with the fingerprint of the device it was assigned to.
    const struct {
        Json body;
        int status;
        const char* message;
    } profiles[] = {
        {Json{{"assignmentToken", assignment}}, 403, kMismatch},
        {Json{{"assignmentToken", assignment}, {"deviceFingerprint", revoked}}, 403, kMismatch},
        {Json{{"assignmentToken", assignment}, {"deviceFingerprint", kFingerprint}}, 200, nullptr},
    };
    for (const auto& c : profiles) {
        const Answer a = post("/api/nodes/connect-profile", c.body, token);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        if (c.message != nullptr) {
            EXPECT_EQ(a.body["message"], c.message) << c.body.dump();
        } else {
            EXPECT_TRUE(a.body["connectionConfig"].is_object());
        }
    }
}

// Holds every hash in its slot until released, counting how many run at once.
class HashingTest : public HostileClientTest {
protected:
    // Sets the gate before the base set-up runs and adds the hooks after it. With these numbers
    // two hashes run at once and three more wait in line.
    void SetUp() override {
        _hashGate = std::make_shared<svc::HashGate>(2, 3);
        HostileClientTest::SetUp();
        // The first hook runs as a hash begins and the second when it ends, on the threads that
        // hash, so the counters are changed under the lock.
        _hashGate->setHooks(
            [this] {
                std::unique_lock lock(_mutex);
                ++_hashes;
                _peak = std::max(_peak, ++_running);
                _changed.notify_all();
                // Waiting gives up the lock, so other hashes can enter and be counted while this
                // one is held. When _hold is false it returns at once, and the ten seconds keep a
                // failed test from hanging.
                _changed.wait_for(lock, 10s, [this] { return !_hold; });
            },
            [this] {
                std::lock_guard lock(_mutex);
                --_running;
                _changed.notify_all();
            });
    }

    // Waits up to ten seconds for the condition, checking it at first and after each notification.
    // It runs with _mutex held, so it may read the counters directly but must not lock _mutex
    // itself.
    template <class Condition>
    bool waitUntil(Condition condition) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return condition(); });
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    int _running = 0;
    int _peak = 0;
    int _hashes = 0;
    bool _hold = false;
};

TEST_F(HashingTest, UnknownAddressesCostOneHashLikeKnownOnes) {
    signUp("known@example.com");
    const struct {
        const char* email;
        const char* password;
        int status;
    } cases[] = {
        {"known@example.com", "correct horse", 200},
        {"known@example.com", "wrong horse", 401},
        {"unknown@example.com", "correct horse", 401},
    };
    for (const auto& c : cases) {
        // Counted as a difference, since earlier rows have already raised the total. An address
        // without an account must also cost one hash: a quicker refusal would tell a caller which
        // addresses are registered.
        const int before = _hashes;
        const Answer a =
            post("/api/auth/login", Json{{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(a.status, c.status) << c.email;
        EXPECT_EQ(_hashes - before, 1) << c.email;
    }
}

TEST_F(HashingTest, ParallelLoginsHashAFewAtATimeAndTheRestQueueOrAreTurnedAway) {
    signUp("known@example.com");
    {
        std::lock_guard lock(_mutex);
        _hold = true;
    }
    // Holds the status each login gets if it is admitted. Which three are turned away depends on
    // timing, so any row may end in 503 instead.
    const struct {
        const char* email;
        int admittedStatus;
    } logins[] = {
        {"known@example.com", 200},   {"nobody1@example.com", 401}, {"nobody2@example.com", 401},
        {"nobody3@example.com", 401}, {"nobody4@example.com", 401}, {"nobody5@example.com", 401},
        {"nobody6@example.com", 401}, {"nobody7@example.com", 401},
    };
    std::vector<int> statuses(std::size(logins), 0);
    std::vector<std::thread> clients;
    std::atomic<int> finished{0};
    for (std::size_t i = 0; i < std::size(logins); ++i) {
        // i is captured by value because the loop moves on while the thread runs. Each thread
        // writes its own element of statuses, and the 20-second timeout outlasts the ten a hash
        // can be held.
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port());
            client.set_read_timeout(20, 0);
            const auto r =
                client.Post("/api/auth/login",
                            Json{{"email", logins[i].email}, {"password", "correct horse"}}.dump(),
                            "application/json");
            statuses[i] = r ? r->status : -1;
            ++finished;
            // Taking the lock before notifying keeps the wake-up from falling between the waiter's
            // check and its sleep.
            std::lock_guard lock(_mutex);
            _changed.notify_all();
        });
    }
    // Two hash, three wait in line, and the other three are told at once to come back later.
    EXPECT_TRUE(
        waitUntil([&] { return _running == 2 && _hashGate->waiting() == 3 && finished == 3; }));
    {
        std::lock_guard lock(_mutex);
        _hold = false;
        _changed.notify_all();
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(_peak, 2);
    int busy = 0;
    for (std::size_t i = 0; i < std::size(logins); ++i) {
        if (statuses[i] == 503) {
            ++busy;
        } else {
            EXPECT_EQ(statuses[i], logins[i].admittedStatus) << logins[i].email;
        }
    }
    EXPECT_EQ(busy, 3);
}

// Slow clients against a small pool and a short request deadline.
class SlowClientTest : public HostileClientTest {
protected:
    svc::ListenOptions listenOptions() override {
        svc::ListenOptions options;
        options.threads = 4;
        options.connection.requestTimeout = 300ms;
        return options;
    }
    svc::ServiceConfig config() override {
        svc::ServiceConfig c = HostileClientTest::config();
        // The total is above the limit per account but below twice that limit, so a second account
        // can run into the total while still under its own limit.
        c.maxStreams = 3;
        c.maxStreamsPerAccount = 2;
        // Long enough that only noticing the peer's departure can free a slot in this test.
        c.keepAliveInterval = std::chrono::hours(1);
        return c;
    }
};

TEST_F(SlowClientTest, AClientThatStallsIsCutOffAtTheRequestDeadline) {
    // The second row promises 40 bytes of body and sends 8. A client that sent nothing has made no
    // request to answer, so its status is empty and the connection is just closed.
    const struct {
        const char* what;
        std::string sent;
        std::optional<int> status;
    } cases[] = {
        {"part of a head", "GET /api/health HTTP/1.1\r\nHost: 127.", 408},
        {"a head and part of its body",
         "POST /api/auth/login HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"email\"", 408},
        {"nothing at all", "", std::nullopt},
    };
    // As many stalled clients as there are workers: every one is let go, and the service answers
    // again.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            stalled.push_back(std::make_unique<RawConnection>(port()));
            stalled.back()->send(c.sent);
        }
    }
    EXPECT_EQ(get("/api/health").status, 200);
    for (std::size_t i = 0; i < stalled.size(); ++i) {
        // Connections were opened four to a row, so i / 4 finds the row: connection 5 belongs to
        // row 1. The 4 must match the loop above.
        const auto& c = cases[i / 4];
        const auto answer = stalled[i]->read();
        if (c.status) {
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, *c.status) << c.what;
            EXPECT_EQ(answer->json["message"], "请求发送超时。") << c.what;
        } else {
            EXPECT_FALSE(answer) << c.what;
        }
        EXPECT_TRUE(stalled[i]->waitClosed()) << c.what;
    }
}

TEST_F(SlowClientTest, StreamsAreLimitedPerAccountAndFreedWhenTheirClientLeaves) {
    const std::string first = tokenFor("first@example.com");
    const std::string second = tokenFor("second@example.com");
    const auto open = [this](const std::string& token) {
        auto c = std::make_unique<RawConnection>(port());
        c->send(
            "GET /api/announcements/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
            "text/event-stream\r\nAuthorization: Bearer " +
            token + "\r\n\r\n");
        return c;
    };
    // The order matters. The first account's third stream meets the limit of 2 and gets 429. The
    // second account's stream then fills the total of 3, so its next one gets 503 though that
    // account has only one open.
    const struct {
        const std::string& token;
        int status;
    } cases[] = {
        {first, 200}, {first, 200}, {first, 429}, {second, 200}, {second, 503},
    };
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (const auto& c : cases) {
        streams.push_back(open(c.token));
        const auto head = streams.back()->read(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, c.status);
        ASSERT_TRUE(_host->service().waitForOpenStreams([](int) { return true; },
                                                        std::chrono::steady_clock::now()));
    }
    ASSERT_EQ(_host->service().openStreams(), 3);
    // A client that crashes gives its slot back without waiting for a keep-alive write.
    streams[0]->abort();
    EXPECT_TRUE(_host->service().waitForOpenStreams([](int open) { return open == 2; },
                                                    std::chrono::steady_clock::now() + 10s));
    // The first account is back to one stream and the service to two, so a new one fits both
    // limits.
    auto again = open(first);
    const auto head = again->read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
}

}  // namespace
}  // namespace quorvane::testing
