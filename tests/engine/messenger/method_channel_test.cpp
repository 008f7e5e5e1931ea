/*
 * Drives method calls from one MethodChannel to another through an in-process BinaryMessenger.
 * Both channels use the same messenger and name: one installs a handler, the other invokes it, and
 * the reply ends as a value or an exception in the waiting test. Two cases go below the channel,
 * with a raw messenger handler and a raw send, to put bytes on the wire that no channel would
 * encode. The last cases cover lifetime and threads: a handler run on a worker thread, a channel
 * destroyed in mid-call and a messenger destroyed before its channel.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <optional>

#include "engine/codec/standard_method_codec.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"
#include "support/qt/task_waiter.h"

namespace quorvane::messenger {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;
using quorvane::testing::startTask;
using quorvane::testing::waitForTask;
using quorvane::testing::waitUntil;

TEST(MethodChannel, CarriesCallsAndSuccessValues) {
    BinaryMessenger messenger;
    MethodChannel host(&messenger, "quorvane/tunnel");
    std::optional<MethodCall> seen;
    host.setMethodCallHandler([&](const MethodCall& call) {
        // Copied out so that the method name and arguments can be checked after the call has
        // finished.
        seen = call;
        return MethodResponse::success(
            EncodableValue(EncodableMap{{EncodableValue("stage"), EncodableValue("connected")}}));
    });

    MethodChannel app(&messenger, "quorvane/tunnel");
    const EncodableValue args(EncodableMap{{EncodableValue("nodeId"), EncodableValue("n-1")}});
    const EncodableValue result = waitForTask(app.invokeMethod("connect", args));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->method, "connect");
    EXPECT_EQ(seen->arguments, args);
    EXPECT_EQ(result,
              EncodableValue(EncodableMap{{EncodableValue("stage"), EncodableValue("connected")}}));
}

TEST(MethodChannel, TurnsRepliesIntoFailures) {
    BinaryMessenger messenger;
    MethodChannel host(&messenger, "tunnel");
    const EncodableValue details(EncodableMap{{EncodableValue("method"), EncodableValue("x")}});
    host.setMethodCallHandler([&](const MethodCall& call) -> MethodResponse {
        if (call.method == "fail") {
            return MethodResponse::error("UNAVAILABLE", "core missing", details);
        }
        if (call.method == "failQuietly") {
            return MethodResponse::error("IO_ERROR");
        }
        if (call.method == "throw") {
            // The caller gets this as a PlatformException whose message is the text of what().
            throw std::runtime_error("boom");
        }
        return MethodResponse::notImplemented();
    });
    MethodChannel app(&messenger, "tunnel");

    try {
        waitForTask(app.invokeMethod("fail"));
        // Reached only if nothing was thrown. It records the failure without leaving the test, so
        // the later replies are still checked.
        ADD_FAILURE() << "expected PlatformException";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "UNAVAILABLE");
        EXPECT_EQ(e.message, "core missing");
        EXPECT_EQ(e.details, details);
    }
    try {
        waitForTask(app.invokeMethod("failQuietly"));
        ADD_FAILURE() << "expected PlatformException";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "IO_ERROR");
        // An error built from a code alone arrives with no message at all, which is distinct from
        // an empty one.
        EXPECT_EQ(e.message, std::nullopt);
        EXPECT_TRUE(e.details.isNull());
    }
    try {
        waitForTask(app.invokeMethod("throw"));
        ADD_FAILURE() << "expected PlatformException";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "HANDLER_FAILED");
        EXPECT_EQ(e.message, "boom");
    }
    // Two routes lead to the same exception: a handler that answers notImplemented, and a channel
    // name on which nobody listens, even though "fail" is handled on "tunnel".
    EXPECT_THROW(waitForTask(app.invokeMethod("unknown")), MissingPluginException);
    EXPECT_THROW(waitForTask(MethodChannel(&messenger, "other").invokeMethod("fail")),
                 MissingPluginException);
}

TEST(MethodChannel, RejectsMalformedRepliesAndCalls) {
    BinaryMessenger messenger;
    // Registered on the messenger itself, so the reply skips the channel's encoding and the caller
    // has to decode a single stray byte.
    messenger.setMessageHandler(
        "garbled", [](QByteArray, BinaryReply reply) { reply(QByteArray("\x02", 1)); });
    EXPECT_THROW(waitForTask(MethodChannel(&messenger, "garbled").invokeMethod("status")),
                 codec::CodecError);

    MethodChannel host(&messenger, "strict");
    bool called = false;
    host.setMethodCallHandler([&](const MethodCall&) {
        called = true;
        return MethodResponse::success();
    });
    // The literal is split because a and b are hex digits and would otherwise be read as part of
    // the \x05 escape. The length of 4 leaves out the terminating null.
    const QByteArray reply = waitForTask(messenger.send("strict", QByteArray("\x07\x05"
                                                                             "ab",
                                                                             4)));
    // A raw send yields the reply's bytes rather than throwing, so the error has to be decoded
    // here.
    const auto response = codec::StandardMethodCodec::decodeResponse(byteSpan(reply));
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.methodError().code, "MALFORMED_CALL");
    EXPECT_FALSE(called);
}

TEST(MethodChannel, HandlerOnAnotherThreadAndChannelDestroyedWhileWaiting) {
    BinaryMessenger messenger;
    QThread thread;
    thread.start();
    // Has no parent, since Qt does not move an object with a parent to another thread.
    auto* context = new QObject;
    context->moveToThread(&thread);
    std::atomic<bool> onWorker = false;
    // This channel is a temporary, gone at the end of the statement; the handler has to stay
    // registered without it.
    MethodChannel(&messenger, "tunnel")
        .setMethodCallHandler(
            [&](const MethodCall& call) {
                onWorker = QThread::currentThread() == &thread;
                return MethodResponse::success(EncodableValue(call.method));
            },
            context);

    auto channel = std::make_unique<MethodChannel>(&messenger, "tunnel");
    auto outcome = startTask(channel->invokeMethod("status"));
    // Destroyed before the test begins to wait, so the pending call must finish without its
    // channel.
    channel.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(*outcome->value, EncodableValue("status"));
    EXPECT_TRUE(onWorker.load());

    // Deletes the object on its own thread and returns once that is done. It has to come before
    // quit(), because a stopped event loop would never run the call and this thread would block
    // forever.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must not be destroyed while it still runs.
    thread.wait();
}

TEST(MethodChannel, MessengerGoneMeansMissingPlugin) {
    auto messenger = std::make_unique<BinaryMessenger>();
    MethodChannel channel(messenger.get(), "tunnel");
    // The channel now outlives its messenger and must report that by exception instead of using
    // the dead pointer.
    messenger.reset();
    EXPECT_THROW(waitForTask(channel.invokeMethod("status")), MissingPluginException);
}

}  // namespace
}  // namespace quorvane::messenger
