/*
 * Checks the stored favourites text and the recent list taken from past connections. Favourites
 * live in one JSON object keyed by account, so a write for one account has to carry the others
 * through. Reading tolerates damaged text by returning an empty list.
 */
#include <gtest/gtest.h>

#include "core/region_preferences.h"

namespace quorvane::core {
namespace {

TEST(RegionPreferences, EachAccountReadsAndWritesOnlyItsOwnFavourites) {
    struct Row {
        const char* what;
        const char* stored;
        const char* user;
        const char* favourites;
    };
    // Bad entries are dropped one by one and don't spoil the list: "a", 3, "", "a", null, "b"
    // reads as "a b". A wrong type at the list or top level gives no favourites.
    const std::vector<Row> reads = {
        {"nothing stored", "", "u1", ""},
        {"another account's list", R"({"u2":["a"]})", "u1", ""},
        {"its own list, in order", R"({"u1":["b","a"],"u2":["c"]})", "u1", "b a"},
        {"bad entries skipped, repeats once", R"({"u1":["a",3,"","a",null,"b"]})", "u1", "a b"},
        {"a list that is not a list", R"({"u1":"a"})", "u1", ""},
        {"unreadable text", "{not json", "u1", ""},
        {"a top level that is not an object", R"(["a"])", "u1", ""},
    };
    for (const Row& row : reads) {
        EXPECT_EQ(favouritesOf(QString::fromUtf8(row.stored), row.user).join(' '), row.favourites)
            << row.what;
    }

    const QString both = withFavourites(R"({"u2":["c"]})", "u1", {"a", "b"});
    EXPECT_EQ(favouritesOf(both, "u1"), QStringList({"a", "b"}));
    EXPECT_EQ(favouritesOf(both, "u2"), QStringList({"c"}));
    // Emptied: the account's entry goes, the others stay.
    const QString emptied = withFavourites(both, "u1", {});
    // The text is compared exactly, so u1 must be gone as a key; an empty array left behind would
    // fail.
    EXPECT_EQ(emptied, R"({"u2":["c"]})");
    // Over an unreadable text: a fresh object.
    EXPECT_EQ(withFavourites("{oops", "u1", {"a"}), R"({"u1":["a"]})");
}

TEST(RegionPreferences, RecentRegionsAreTheLastConnectionsNewestFirstEachOnce) {
    // The node id and the node record are set independently, so a connection can carry either,
    // both or neither.
    auto snapshot = [](std::optional<QString> nodeId, std::optional<QString> nodeOfRecord) {
        ConnectionSnapshot value;
        value.nodeId = std::move(nodeId);
        if (nodeOfRecord) {
            NodeRecord node;
            node.id = *nodeOfRecord;
            value.node = node;
        }
        return value;
    };
    const QList<ConnectionSnapshot> recent = {
        snapshot("n3", std::nullopt),
        snapshot("n1", "n1"),
        snapshot("n3", "n3"),
        snapshot(std::nullopt, "n2"),
        snapshot(std::nullopt, std::nullopt),
        snapshot("n4", "n4"),
    };
    // The second n3 is dropped and the first keeps its place. n2 is found through its record
    // alone, and the connection with neither is skipped. Four ids come back, so the limit of three
    // is not applied here.
    EXPECT_EQ(recentNodeIds(recent), QStringList({"n3", "n1", "n2", "n4"}));
}

}  // namespace
}  // namespace quorvane::core
