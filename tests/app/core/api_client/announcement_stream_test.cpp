// The announcement push: a server-sent event stream read line by line.
#include "api_client_fixture.h"
#include "core/errors.h"

namespace quorvane::core {
namespace {

using testing::waitUntil;

// Collects what a subscription reports.
struct Listener {
    QList<QList<AnnouncementRecord>> events;
    std::exception_ptr error;
    int errors = 0;
    int dones = 0;

    // The callbacks hold this listener's address, so it must neither move nor be destroyed while
    // the stream can still report.
    void listenTo(AnnouncementStream& stream) {
        stream.listen([this](const QList<AnnouncementRecord>& list) { events.append(list); },
                      [this](std::exception_ptr e) {
                          error = e;
                          ++errors;
                      },
                      [this] { ++dones; });
    }
    // Stays false after a cancel, which reports neither an error nor a normal end.
    bool ended() const { return errors + dones > 0; }

    // Rethrows the stored exception to recover its type and returns a copy as E. With no error, or
    // another std::exception, the test is marked failed and an exception leaves, since there is no
    // E to return.
    template <typename E>
    E errorAs() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const E& e) {
            return e;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "unexpected error " << other.what();
            throw;
        }
        ADD_FAILURE() << "no error";
        throw std::logic_error("no error");
    }
};

// dump() without an indent writes no line breaks and escapes those inside strings, so the value
// stays on one line. No blank line follows: a list is expected at the end of its line.
QByteArray dataLine(const Json& value) {
    return "data: " + QByteArray::fromStdString(value.dump()) + "\n";
}

class AnnouncementStreamTest : public ApiClientTest {
protected:
    void SetUp() override {
        server.on("GET", "/api/announcements/stream", ScriptedResponse::eventStream());
    }

    // Opens a subscription and waits until the server holds it open.
    std::unique_ptr<AnnouncementStream> open(Listener& listener) {
        auto stream = client.announcementStream(session);
        listener.listenTo(*stream);
        EXPECT_TRUE(server.waitForOpenStreams(1));
        return stream;
    }
};

TEST_F(AnnouncementStreamTest, NothingIsSentUntilSomeoneListens) {
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    auto stream = client.announcementStream(session);
    // A later exchange completing proves the event loop ran while the stream sat idle.
    waitForTask(client.me(session));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, "/api/me");
    EXPECT_FALSE(stream->isListening());
}

TEST_F(AnnouncementStreamTest, SendsOnlyAcceptAndBearer) {
    Listener listener;
    auto stream = open(listener);
    const RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/announcements/stream");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("authorization"), "Bearer at");
    EXPECT_FALSE(request.hasHeader("content-type"));

    auto anonymous = client.announcementStream(std::nullopt);
    Listener other;
    other.listenTo(*anonymous);
    // The first stream is still open, so the test waits for a second request, found at index 1,
    // rather than for an open stream.
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_FALSE(server.requests()[1].hasHeader("authorization"));
}

TEST_F(AnnouncementStreamTest, EmitsOneListPerDataLineAndIgnoresTheRest) {
    Listener listener;
    auto stream = open(listener);
    server.pushToStreams(": keep-alive comment\nevent: announcements\nid: 7\nretry: 100\n\n");
    // Valid JSON of the wrong shape is skipped without an error: a number, a string, an object
    // without the key and, in the next push, a key whose value is no list.
    server.pushToStreams("data: 5\ndata: \"text\"\ndata: {\"other\":[]}\n");
    server.pushToStreams("data: {\"announcements\":{}}\n");
    // Marks the end of what must be ignored: bytes arrive in order, so once this empty list is
    // reported the lines before it have been read.
    server.pushToStreams(dataLine({{"announcements", Json::array()}}));
    ASSERT_TRUE(waitUntil([&] { return listener.events.size() == 1; }));
    EXPECT_TRUE(listener.events[0].isEmpty());

    // Non-object elements are skipped; consecutive data lines are separate messages.
    const Json two{
        {"announcements", Json::array({announcementJson("a1"), 3, "x", announcementJson("a2")})}};
    const Json one{{"announcements", Json::array({announcementJson("a3")})}};
    server.pushToStreams(dataLine(two) + dataLine(one));
    // One list from before plus two from this single push. Of the four elements in the first, a1,
    // 3, x and a2, the two objects remain, so a2 is at index 1.
    ASSERT_TRUE(waitUntil([&] { return listener.events.size() == 3; }));
    ASSERT_EQ(listener.events[1].size(), 2);
    EXPECT_EQ(listener.events[1][1].id, QStringLiteral("a2"));
    EXPECT_EQ(listener.events[2][0].id, QStringLiteral("a3"));
    EXPECT_FALSE(listener.ended());
}

TEST_F(AnnouncementStreamTest, LinesAndCharactersMaySpanReads) {
    Listener listener;
    auto stream = open(listener);
    // No space after the colon, unlike in dataLine(): both forms must be read.
    const QByteArray line =
        "data:" +
        QByteArray::fromStdString(
            Json{{"announcements",
                  Json::array({{{"id", "a1"}, {"title", "维护通知"}, {"body", "今晚升级"}}})}}
                .dump()) +
        "\r\n";
    // The character takes three bytes, E7 BB B4; this cut leaves E7 at the end of one push and BB
    // B4 at the start of the next. Decoding the pieces separately would spoil the title.
    const qsizetype split = line.indexOf("\xe7\xbb\xb4") + 1;  // inside the first character
    server.pushToStreams(line.left(split));
    server.pushToStreams(line.mid(split, line.size() - split - 1));  // up to the CR
    server.pushToStreams("\n");
    // A bare CR ends this line. Nothing is sent after it, so the list must be reported without
    // waiting to see whether an LF follows.
    server.pushToStreams(dataLine({{"announcements", Json::array()}}).replace('\n', '\r'));
    ASSERT_TRUE(waitUntil([&] { return listener.events.size() == 2; }));
    EXPECT_EQ(listener.events[0][0].title, QStringLiteral("维护通知"));
    EXPECT_EQ(listener.events[0][0].body, QStringLiteral("今晚升级"));
}

TEST_F(AnnouncementStreamTest, EndsNormallyWhenTheServiceEndsTheBody) {
    Listener listener;
    auto stream = open(listener);
    server.pushToStreams("data: {\"announcements\":[]}");  // the last line needs no break
    server.endStreams();
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
    EXPECT_EQ(listener.dones, 1);
    EXPECT_EQ(listener.errors, 0);
    // The unterminated line is parsed when the body ends instead of being dropped.
    EXPECT_EQ(listener.events.size(), 1);
    EXPECT_TRUE(stream->isClosed());
}

TEST_F(AnnouncementStreamTest, BadPayloadsEndTheStreamWithTheirError) {
    // Five spoilt payloads: nothing at all, broken JSON, a record with an id but no title or body,
    // the byte FF, which UTF-8 never uses, and a byte order mark ahead of the JSON. JSON of the
    // wrong outer shape is skipped, but these end the stream.
    const QList<QByteArray> payloads{
        "data:\n", "data: {not json}\n", "data: {\"announcements\":[{\"id\":\"a1\"}]}\n",
        "data: \"\xff\"\n", "data: \xEF\xBB\xBF{\"announcements\":[]}\n"};
    // Each round must leave no stream open, or the next open() could take the old connection for
    // its own.
    for (const QByteArray& payload : payloads) {
        Listener listener;
        auto stream = open(listener);
        server.pushToStreams(payload);
        ASSERT_TRUE(waitUntil([&] { return listener.ended(); })) << payload.constData();
        EXPECT_EQ(listener.errors, 1);
        EXPECT_EQ(listener.dones, 0);
        listener.errorAs<DecodingError>();
        // The connection is closed at once.
        EXPECT_TRUE(server.waitForOpenStreams(0));
    }
}

TEST_F(AnnouncementStreamTest, AByteOrderMarkStartingAReadIsKept) {
    // Before "data:" it makes the line something else, which is ignored; inside a payload it
    // makes the payload something other than JSON.
    Listener listener;
    auto stream = open(listener);
    // Sent by itself so that the mark starts a read, where a decoder that strips a leading mark
    // would drop it and turn the next push into a valid data line.
    server.pushToStreams("\xEF\xBB\xBF");
    server.pushToStreams(dataLine({{"announcements", Json::array()}}));
    server.pushToStreams("data: ");
    server.pushToStreams("\xEF\xBB\xBF{\"announcements\":[]}\n");
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
    EXPECT_TRUE(listener.events.isEmpty());
    listener.errorAs<DecodingError>();
}

TEST_F(AnnouncementStreamTest, ALinePastTheCapEndsTheStreamAsAFormatFailure) {
    Listener listener;
    auto stream = open(listener);
    // Seven bytes of prefix and 1,048,576 of x make 1,048,583 without a line break. The stream
    // must give up on the length alone, as the line never ends.
    server.pushToStreams("data: \"" + QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
    EXPECT_TRUE(listener.events.isEmpty());
    EXPECT_EQ(listener.errorAs<ApiException>().message(), QStringLiteral("服务器返回格式异常"));
    EXPECT_TRUE(server.waitForOpenStreams(0));
}

TEST_F(AnnouncementStreamTest, RefusedStatusHasItsOwnText) {
    server.clearRoutes();
    server.on("GET", "/api/announcements/stream",
              ScriptedResponse::json(503, {{"message", "busy"}}));
    Listener listener;
    // Not open(), which waits for a held stream that a 503 never gives.
    auto stream = client.announcementStream(session);
    listener.listenTo(*stream);
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
    const auto error = listener.errorAs<ApiException>();
    // The text is built from the status, not from the body's message, and the code appears in the
    // text alone: statusCode() stays empty.
    EXPECT_EQ(error.message(), QStringLiteral("公告推送连接失败（503）"));
    EXPECT_EQ(error.statusCode(), std::nullopt);
}

TEST_F(AnnouncementStreamTest, UnreachableAndSilentServices) {
    {
        const ApiClient nowhere(
            QStringLiteral("http://127.0.0.1:%1/api").arg(ScriptedHttpServer::unusedPort()));
        Listener listener;
        auto stream = nowhere.announcementStream(session);
        listener.listenTo(*stream);
        ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
        EXPECT_EQ(listener.errorAs<ApiException>().message(),
                  QStringLiteral("公告推送网络连接失败。"));
    }
    {
        server.clearRoutes();
        server.on("GET", "/api/announcements/stream", ScriptedResponse::neverAnswer());
        // The route takes the request and stays silent, so it is the 200 ms limit that ends the
        // wait.
        const ApiClient quick = clientWithLimits(200ms);
        Listener listener;
        auto stream = quick.announcementStream(session);
        listener.listenTo(*stream);
        ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
        EXPECT_EQ(listener.errorAs<ApiException>().message(), QStringLiteral("公告推送连接超时。"));
    }
}

TEST_F(AnnouncementStreamTest, StreamsLongerThanTheBodyLimit) {
    // The body of a stream has no time limit, only its opening steps do.
    const ApiClient quick = clientWithLimits(100ms);
    Listener listener;
    auto stream = quick.announcementStream(session);
    listener.listenTo(*stream);
    ASSERT_TRUE(server.waitForOpenStreams(1));
    // The delay is three times quick's 100 ms limit. The call goes through the fixture's client,
    // so that limit does not apply to it.
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()).delayed(300ms));
    waitForTask(client.me(session));  // lets more than the limit pass on the event loop
    server.pushToStreams(dataLine({{"announcements", Json::array()}}));
    ASSERT_TRUE(waitUntil([&] { return listener.events.size() == 1; }));
    EXPECT_FALSE(listener.ended());
}

TEST_F(AnnouncementStreamTest, BrokenConnectionPassesThrough) {
    Listener listener;
    auto stream = open(listener);
    // One event first, so the client surely holds the head when the connection breaks.
    server.pushToStreams(dataLine({{"announcements", Json::array()}}));
    ASSERT_TRUE(waitUntil([&] { return listener.events.size() == 1; }));
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }));
    // A break after the head keeps the transport's error type, while a failure to connect is
    // reported as an ApiException.
    listener.errorAs<TransportError>();
}

TEST_F(AnnouncementStreamTest, CancelClosesTheConnectionAndSilencesCallbacks) {
    Listener listener;
    auto stream = open(listener);
    stream->cancel();
    EXPECT_TRUE(stream->isClosed());
    EXPECT_TRUE(server.waitForOpenStreams(0));
    server.pushToStreams(dataLine({{"announcements", Json::array()}}));
    server.endStreams();
    // Nothing may arrive after the cancel; give the loop a full exchange's worth of turns.
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    waitForTask(client.me(session));
    EXPECT_TRUE(listener.events.isEmpty());
    EXPECT_FALSE(listener.ended());
}

TEST_F(AnnouncementStreamTest, ListenerMayDestroyTheStreamFromItsCallback) {
    std::unique_ptr<AnnouncementStream> stream = client.announcementStream(session);
    int events = 0;
    // Destroys the stream while it is still inside its own callback, so the reader must touch
    // nothing of it once the callback returns.
    stream->listen([&](const QList<AnnouncementRecord>&) {
        ++events;
        stream.reset();
    });
    ASSERT_TRUE(server.waitForOpenStreams(1));
    const QByteArray line = dataLine({{"announcements", Json::array()}});
    // Three lines in one push, so the other two may already be read when the first callback
    // destroys the stream; the count must stay at 1.
    server.pushToStreams(line + line + line);
    ASSERT_TRUE(waitUntil([&] { return stream == nullptr; }));
    EXPECT_TRUE(server.waitForOpenStreams(0));
    EXPECT_EQ(events, 1);
}

TEST_F(AnnouncementStreamTest, DestroyingAnOpenStreamClosesIt) {
    Listener listener;
    auto stream = open(listener);
    stream.reset();
    EXPECT_TRUE(server.waitForOpenStreams(0));
    EXPECT_FALSE(listener.ended());
}

TEST_F(AnnouncementStreamTest, ListensOnlyOnce) {
    Listener listener;
    auto stream = open(listener);
    // The second listen throws at once and sends no request, so the count below stays at 1.
    EXPECT_THROW(listener.listenTo(*stream), StateError);
    EXPECT_EQ(server.requests().size(), 1);
}

}  // namespace
}  // namespace quorvane::core
