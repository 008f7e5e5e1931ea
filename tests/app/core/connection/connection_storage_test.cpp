/*
 * Checks how connection state is kept as one JSON text under a single key of a preferences store.
 * Each test puts an in-memory store behind ConnectionStorage, runs its asynchronous restore or
 * save to the end with waitForTask, then looks at both the result and what the store holds. Text
 * that cannot be read gives no state and is removed, while errors of the store itself are passed
 * on to the caller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "connection_test_support.h"
#include "core/connection_storage.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using quorvane::testing::InMemoryPreferencesStore;
using quorvane::testing::waitForTask;

// Spelled out instead of taken from ConnectionStorage::kKey, so changing that constant fails these
// tests; state saved under the old key would no longer be found.
const QString kKey = QStringLiteral("quorvane.connection-state");

// Builds one connected snapshot as JSON text. The extra part goes in just before the closing
// brace, so it must be empty or begin with a comma, as in ,"sessionId":"a".
QString snapshotText(const QString& extra) {
    return QStringLiteral(R"({"stage":"connected","nodeId":"n1")") + extra + QStringLiteral("}");
}

TEST(ConnectionStorage, RestoresOrDiscardsStoredState) {
    // An absent stored value leaves the key out of the store, while an empty QString inserts it
    // with empty text; the two cases differ in whether the key exists afterwards.
    struct Case {
        const char* name;
        std::optional<QString> stored;
        // Checks the restored state; empty when nothing is to be restored.
        std::function<void(const ConnectionStateCache&)> check;
        // Whether the key is still there afterwards.
        bool keyKept;
    };
    const QString owner = QStringLiteral(R"("ownerUserId":"u1","selectedNodeId":"n1")");
    // A wrong type in the owner, in the recent list itself or inside one snapshot discards the
    // whole state, so a latency of "12" loses everything stored. Preferences that are not an
    // object and list entries that are not objects are tolerated, and the rest is kept.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, {}, false},
        {"empty text is left alone", QString(), {}, true},
        {"malformed JSON", QStringLiteral("{\"ownerUserId\":"), {}, false},
        {"top level not an object", QStringLiteral("[1,2]"), {}, false},
        {"owner of the wrong type", QStringLiteral(R"({"ownerUserId":7})"), {}, false},
        {"recent connections not an array",
         QStringLiteral(R"({"recentConnections":{"a":1}})"),
         {},
         false},
        {"snapshot latency given as text",
         QStringLiteral(R"({"recentConnections":[)") + snapshotText(R"(,"latencyMs":"12")") + "]}",
         {},
         false},
        {"snapshot whose node does not parse",
         QStringLiteral(R"({"recentConnections":[)") + snapshotText(R"(,"node":{"id":1})") + "]}",
         {},
         false},
        {"preferences given as text read as defaults",
         "{" + owner + QStringLiteral(R"(,"preferences":"fast"})"),
         [](const ConnectionStateCache& c) {
             // The owner and the selected node must survive unusable preferences, which fall back
             // to their defaults on their own.
             EXPECT_EQ(c.ownerUserId, QStringLiteral("u1"));
             EXPECT_EQ(c.selectedNodeId, QStringLiteral("n1"));
             EXPECT_EQ(c.preferences, ConnectionPreferences{});
         },
         true},
        {"preferences without failover allow it",
         "{" + owner + QStringLiteral(R"(,"preferences":{"protocol":"reality"}})"),
         [](const ConnectionStateCache& c) {
             EXPECT_EQ(c.preferences.protocol, TunnelProtocol::reality);
             EXPECT_TRUE(c.preferences.allowAutoFailover);
         },
         true},
        {"non-object entries of the recent list are skipped",
         QStringLiteral(R"({"recentConnections":[1,)") + snapshotText(",\"sessionId\":\"a\"") +
             ",\"x\"," + snapshotText(",\"sessionId\":\"b\"") + "]}",
         [](const ConnectionStateCache& c) {
             // The list holds 1, snapshot a, "x" and snapshot b. The two objects remain in their
             // stored order, and the size is asserted first because the next lines index into the
             // list.
             ASSERT_EQ(c.recentConnections.size(), 2);
             EXPECT_EQ(c.recentConnections[0].sessionId, QStringLiteral("a"));
             EXPECT_EQ(c.recentConnections[1].sessionId, QStringLiteral("b"));
             EXPECT_FALSE(c.ownerUserId.has_value());
         },
         true},
        {"a connection time that is not a date is dropped",
         QStringLiteral(R"({"recentConnections":[)") +
             snapshotText(R"(,"connectedAt":"yesterday","latencyMs":12.9)") + "]}",
         [](const ConnectionStateCache& c) {
             // A bad time costs only that field: the snapshot stays, and its latency of 12.9 is
             // still read as 12.
             ASSERT_EQ(c.recentConnections.size(), 1);
             EXPECT_FALSE(c.recentConnections[0].connectedAt.has_value());
             EXPECT_EQ(c.recentConnections[0].latencyMs, 12);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own store, so a key kept or removed by one case cannot affect the
        // next.
        auto store = std::make_shared<InMemoryPreferencesStore>();
        if (c.stored) {
            store->values.insert(kKey, *c.stored);
        }
        const ConnectionStorage storage(store);
        const auto restored = waitForTask(storage.restore());
        // A case without a check expects no state, so the presence of the function doubles as the
        // expected result.
        EXPECT_EQ(restored.has_value(), static_cast<bool>(c.check));
        // The expectation above does not stop the test on a mismatch, so both sides are tested
        // before the call: an empty optional must not be dereferenced, and calling an empty
        // std::function throws.
        if (restored && c.check) {
            c.check(*restored);
        }
        EXPECT_EQ(store->values.contains(kKey), c.keyKept);
        if (c.keyKept) {
            // Restoring must not rewrite what it keeps. The text stays as stored, even where
            // reading dropped entries or filled in defaults.
            EXPECT_EQ(store->values.value(kKey), c.stored.value_or(QString()));
        }
    }
}

// Follows one state through save, the raw stored text and restore.
TEST(ConnectionStorage, SavesCompactJsonWithoutConnectionConfigs) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const ConnectionStorage storage(store);
    ConnectionStateCache cache;
    cache.ownerUserId = QStringLiteral("u1");
    cache.selectedNodeId = QStringLiteral("n1");
    ConnectionSnapshot snapshot;
    snapshot.stage = ConnectionStage::connected;
    snapshot.node = testing::node(QStringLiteral("n1"));
    cache.recentConnections.append(snapshot);
    waitForTask(storage.save(cache));

    const QString text = store->values.value(kKey);
    EXPECT_TRUE(text.startsWith(
        QStringLiteral(R"({"ownerUserId":"u1","selectedNodeId":"n1","preferences":{)")));
    // Compact: exactly the JSON form, no whitespace added.
    EXPECT_EQ(text, QString::fromStdString(cache.toJson().dump()));
    // Searches the entire text, so the key may not appear at any depth, including inside the node
    // of a recent snapshot.
    EXPECT_FALSE(text.contains(QStringLiteral("connectionConfig")));

    const auto restored = waitForTask(storage.restore());
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->recentConnections.size(), 1);
    ASSERT_TRUE(restored->recentConnections[0].node.has_value());
    EXPECT_FALSE(restored->recentConnections[0].node->connectionConfig.has_value());
}

TEST(ConnectionStorage, StoreFailuresReachTheCaller) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const ConnectionStorage storage(store);
    store->failWrites = true;
    EXPECT_THROW(waitForTask(storage.save(ConnectionStateCache{})), platform::PreferencesError);
    store->failReads = true;
    // A failed read must throw and not return an empty result, which the caller could not tell
    // from having nothing stored.
    EXPECT_THROW(waitForTask(storage.restore()), platform::PreferencesError);

    // Constructing the storage without a store is allowed; the error comes only when save or
    // restore is run, and it is the same PreferencesError as for a failing store.
    const ConnectionStorage withoutStore(nullptr);
    EXPECT_THROW(waitForTask(withoutStore.save(ConnectionStateCache{})),
                 platform::PreferencesError);
    EXPECT_THROW(waitForTask(withoutStore.restore()), platform::PreferencesError);
}

}  // namespace
}  // namespace quorvane::core
