// The scripted server's own contract, which other components' tests rely on.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include "support/qt/scripted_http_server.h"

namespace quorvane::testing {
namespace {

// Holds copies of the reply's data, because the reply belongs to the manager and is destroyed with
// it when fetch() returns.
struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

Fetched fetch(const QString& url, const QByteArray& range = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) {
        request.setRawHeader("Range", range);
    }
    QNetworkReply* reply = manager.get(request);
    // A failed wait is recorded but does not stop the function, so the values below may then come
    // from an unfinished reply.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    Fetched result;
    // Without an HTTP answer the attribute is an invalid variant, which toInt() turns into 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentRange = reply->rawHeader("Content-Range");
    result.error = reply->error();
    return result;
}

TEST(ScriptedHttpServer, ServesRangesWhenAskedToHonourThem) {
    ScriptedHttpServer server;
    server.on("GET", "/file", ScriptedResponse::resource("0123456789"));
    server.on("GET", "/plain", ScriptedResponse::resource("0123456789", false));

    const Fetched whole = fetch(server.url(QStringLiteral("/file")));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "0123456789");

    // An open range runs to the last byte: offsets 4 to 9 of 10, six bytes in all. Both ends
    // count, so 2-3 below is two bytes.
    const Fetched tail = fetch(server.url(QStringLiteral("/file")), "bytes=4-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "456789");
    EXPECT_EQ(tail.contentRange, "bytes 4-9/10");

    const Fetched middle = fetch(server.url(QStringLiteral("/file")), "bytes=2-3");
    EXPECT_EQ(middle.body, "23");

    // The last valid offset is 9, so a start at 10 has nothing to serve and the answer names only
    // the total size.
    const Fetched beyond = fetch(server.url(QStringLiteral("/file")), "bytes=10-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.contentRange, "bytes */10");

    const Fetched ignored = fetch(server.url(QStringLiteral("/plain")), "bytes=4-");
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, "0123456789");
    // Index 1 is the second fetch of this test, the one for the tail. The lookup finds the header
    // although it was sent as "Range".
    EXPECT_EQ(server.requests()[1].header("range"), "bytes=4-");
}

TEST(ScriptedHttpServer, AnswersInQueueOrderThenRepeatsTheLast) {
    ScriptedHttpServer server;
    server.on("GET", "/x", ScriptedResponse::text(200, "first"));
    server.on("GET", "/x", ScriptedResponse::text(201, "then"));
    server.on("*", "/any", [](const RecordedRequest& request) {
        return ScriptedResponse::text(200, request.method + " " + request.query);
    });
    EXPECT_EQ(fetch(server.url(QStringLiteral("/x"))).body, "first");
    EXPECT_EQ(fetch(server.url(QStringLiteral("/x"))).status, 201);
    // Both queued answers are used up by now, so the 201 answer is served again.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/x"))).body, "then");
    EXPECT_EQ(fetch(server.url(QStringLiteral("/any?a=1"))).body, "GET a=1");
    EXPECT_EQ(fetch(server.url(QStringLiteral("/missing"))).status, 404);
    EXPECT_EQ(server.requestsTo("/x").size(), 3);
}

TEST(ScriptedHttpServer, MisbehavesOnCue) {
    ScriptedHttpServer server;
    server.on("GET", "/cut", ScriptedResponse::resource("0123456789").closeAfter(4));
    server.on("GET", "/slow",
              ScriptedResponse::text(200, "abcdef").inPieces(2, std::chrono::milliseconds(5)));
    // Eight bytes are due from offset 2, but the connection closes early. The head still gets
    // through, so the status is 206 and only the error reveals the cut.
    const Fetched cut = fetch(server.url(QStringLiteral("/cut")), "bytes=2-");
    EXPECT_EQ(cut.status, 206);
    EXPECT_EQ(cut.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(fetch(server.url(QStringLiteral("/slow"))).body, "abcdef");
}

}  // namespace
}  // namespace quorvane::testing
