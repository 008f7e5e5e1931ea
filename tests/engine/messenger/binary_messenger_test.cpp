/*
 * Exercises message passing between senders that wait in coroutines and handlers that may live on
 * another thread. A send is queued, the handler runs later on the thread of its context object,
 * and the sender resumes on its own thread with the reply. The tests also follow the ways a call
 * can end without an answer, where the sender must get an empty reply instead of waiting forever.
 * Worker supplies the second thread, and values shared across threads are atomic or read once a
 * flag or reply shows that the writing is over.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "engine/messenger/binary_messenger.h"
#include "support/qt/task_waiter.h"

namespace quorvane::messenger {
namespace {

using quorvane::testing::startTask;
using quorvane::testing::waitForTask;
using quorvane::testing::waitUntil;

// A QThread with an event loop and one object living on it, for handlers bound to that thread.
class Worker {
public:
    // The object is created without a parent because Qt refuses to move a child to another thread.
    // Once moved, calls queued to it run in the worker's event loop.
    Worker() {
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
    }
    // The context is deleted on its own thread, while that thread's event loop still runs. The
    // blocking call makes sure this is over before quit(), and wait() keeps the QThread from being
    // destroyed while running. Destroying a Worker from its own thread would deadlock here.
    ~Worker() {
        if (context != nullptr) {
            QMetaObject::invokeMethod(
                context, [c = context] { delete c; }, Qt::BlockingQueuedConnection);
        }
        thread.quit();
        thread.wait();
    }

    QThread thread;
    QObject* context = nullptr;
};

TEST(BinaryMessenger, DeliversLaterAndReturnsTheReply) {
    BinaryMessenger messenger;
    int calls = 0;
    messenger.setMessageHandler("echo", [&](QByteArray message, BinaryReply reply) {
        ++calls;
        reply("re:" + message);
    });
    auto outcome = startTask(messenger.send("echo", "ping"));
    // Never handled inside send(): callers can rely on their own state not changing under them.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(*outcome->value, QByteArray("re:ping"));
    EXPECT_EQ(calls, 1);
}

TEST(BinaryMessenger, EmptyReplyWithoutHandlerOrAnswer) {
    BinaryMessenger messenger;
    EXPECT_TRUE(waitForTask(messenger.send("nobody", "x")).isEmpty());

    messenger.setMessageHandler("gone", [](QByteArray, BinaryReply reply) { reply("x"); });
    // Registering an empty handler removes the one set before, so the send below behaves as if the
    // channel had never been used.
    messenger.setMessageHandler("gone", {});
    EXPECT_FALSE(messenger.hasMessageHandler("gone"));
    EXPECT_TRUE(waitForTask(messenger.send("gone", "x")).isEmpty());

    // A handler that never answers: its reply object goes away and the sender is released.
    messenger.setMessageHandler("silent", [](QByteArray, BinaryReply) {});
    EXPECT_TRUE(waitForTask(messenger.send("silent", "x")).isEmpty());

    // Only the first answer counts.
    messenger.setMessageHandler("twice", [](QByteArray, BinaryReply reply) {
        // The sender resumes with the first answer, and the second call has no effect on it.
        reply("first");
        reply("second");
    });
    EXPECT_EQ(waitForTask(messenger.send("twice", "x")), QByteArray("first"));
}

TEST(BinaryMessenger, HandlerRunsOnItsContextThreadAndReplyResumesOnCaller) {
    BinaryMessenger messenger;
    Worker worker;
    std::atomic<QThread*> handlerThread = nullptr;
    messenger.setMessageHandler(
        "work",
        [&](QByteArray message, BinaryReply reply) {
            handlerThread = QThread::currentThread();
            // Answer later, from the worker's own event loop.
            QTimer::singleShot(1, [reply, message] { reply(message + "!"); });
        },
        worker.context);

    QThread* resumedOn = nullptr;
    // This coroutine lambda captures by reference, which works because sendAndNote is a local that
    // lives until waitForTask has returned.
    auto sendAndNote = [&]() -> QCoro::Task<QByteArray> {
        QByteArray reply = co_await messenger.send("work", "job");
        resumedOn = QThread::currentThread();
        co_return reply;
    };
    EXPECT_EQ(waitForTask(sendAndNote()), QByteArray("job!"));
    EXPECT_EQ(handlerThread.load(), &worker.thread);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(BinaryMessenger, SenderOnAnotherThreadIsResumedThere) {
    BinaryMessenger messenger;
    messenger.setMessageHandler("main", [](QByteArray m, BinaryReply reply) { reply(m); });
    Worker worker;
    std::atomic<QThread*> resumedOn = nullptr;
    std::atomic<bool> done = false;
    QMetaObject::invokeMethod(worker.context, [&] {
        // The lambda is a temporary that is gone once the coroutine first suspends, so everything
        // needed after co_await is passed as a parameter. The finished flag is set last, which
        // means the thread pointer is in place when the test sees it.
        [](BinaryMessenger* m, std::atomic<QThread*>* thread,
           std::atomic<bool>* finished) -> QCoro::Task<void> {
            co_await m->send("main", "from worker");
            *thread = QThread::currentThread();
            *finished = true;
        }(&messenger, &resumedOn, &done);
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(resumedOn.load(), &worker.thread);
}

TEST(BinaryMessenger, CallsAreHandledOneAtATimeInOrder) {
    BinaryMessenger messenger;
    Worker worker;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<QByteArray> handled;
    messenger.setMessageHandler(
        "serial",
        [&](QByteArray message, BinaryReply reply) {
            // The counter exceeds 1 only if a second call enters before the first has left.
            // Yielding in between gives such an overlap a better chance to show.
            if (++inside > 1) {
                overlapped = true;
            }
            handled.push_back(message);
            QThread::yieldCurrentThread();
            --inside;
            reply(message);
        },
        worker.context);

    std::vector<std::shared_ptr<quorvane::testing::TaskOutcome<QByteArray>>> outcomes;
    std::vector<QByteArray> replies;
    for (int i = 0; i < 50; ++i) {
        // Parameters, not captures: the coroutine outlives the lambda object.
        outcomes.push_back(startTask(
            [](BinaryMessenger* m, std::vector<QByteArray>* out, int n) -> QCoro::Task<QByteArray> {
                QByteArray reply = co_await m->send("serial", QByteArray::number(n));
                out->push_back(reply);
                co_return reply;
            }(&messenger, &replies, i)));
    }
    // Waiting for the last send is enough if order holds. The size check then confirms that the
    // other 49 replies came in before it, and it protects the indexing below.
    ASSERT_TRUE(waitUntil([&] { return outcomes.back()->done; }));
    ASSERT_EQ(replies.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(handled[static_cast<std::size_t>(i)], QByteArray::number(i));
        EXPECT_EQ(replies[static_cast<std::size_t>(i)], QByteArray::number(i));
    }
    EXPECT_FALSE(overlapped.load());
}

TEST(BinaryMessenger, DestroyedContextEndsRegistrationAndReleasesQueuedCalls) {
    BinaryMessenger messenger;
    auto* context = new QObject;
    bool called = false;
    messenger.setMessageHandler(
        "ctx",
        [&](QByteArray, BinaryReply reply) {
            called = true;
            reply("x");
        },
        context);
    auto outcome = startTask(messenger.send("ctx", "queued"));
    delete context;  // before the queued message is delivered
    EXPECT_FALSE(messenger.hasMessageHandler("ctx"));
    // The handler went away with its context, yet the sender must still be released, with an empty
    // reply.
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->value->isEmpty());
    EXPECT_FALSE(called);
}

TEST(BinaryMessenger, DestroyingTheMessengerWhileACallWaitsIsSafe) {
    Worker worker;
    // Keeping a copy of the reply past the handler's return holds the call open. Without it the
    // sender would be released with an empty reply, as with the silent handler above.
    std::optional<BinaryReply> held;
    std::atomic<bool> received = false;
    auto messenger = std::make_unique<BinaryMessenger>();
    messenger->setMessageHandler(
        "slow",
        [&](QByteArray, BinaryReply reply) {
            held.emplace(reply);
            received = true;
        },
        worker.context);
    messenger->setMessageHandler("self", [](QByteArray, BinaryReply reply) { reply("x"); });

    auto waiting = startTask(messenger->send("slow", "x"));
    // The slow call must have reached its handler before the messenger goes away; otherwise it
    // would still be queued and the test would not cover a call in progress.
    ASSERT_TRUE(waitUntil([&] { return received.load(); }));
    auto queuedOnMessenger = startTask(messenger->send("self", "x"));
    messenger.reset();

    // The call queued on the messenger itself is released with an empty reply...
    ASSERT_TRUE(waitUntil([&] { return queuedOnMessenger->done; }));
    EXPECT_TRUE(queuedOnMessenger->value->isEmpty());
    // ...and the one being handled elsewhere still gets its answer.
    EXPECT_FALSE(waiting->done);
    // Answers from the worker thread after the messenger is gone. The blocking call returns once
    // the reply has been given, so what remains is for the sender to resume.
    QMetaObject::invokeMethod(
        worker.context, [&] { (*held)("late"); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(*waiting->value, QByteArray("late"));
}

}  // namespace
}  // namespace quorvane::messenger
