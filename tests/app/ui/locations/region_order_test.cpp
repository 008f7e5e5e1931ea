/*
 * Checks how a list of regions is searched, sorted and grouped under headings. The table tests run
 * over one constant five-node list, and results are reduced to a line of ids, so the expected text
 * fixes both which nodes appear and in what order. Searching and sorting are checked alone first,
 * then together with favourites and recent ids through arrangeRegions.
 */
#include <gtest/gtest.h>

#include "core/region_order.h"
#include "support/qt/wine.h"

namespace quorvane::ui {
namespace {

using core::NodeRecord;
using core::RegionGroup;
using core::RegionSort;

NodeRecord node(const QString& id, const QString& regionCode, const QString& name,
                std::optional<int> latency = std::nullopt) {
    NodeRecord record;
    record.id = id;
    record.regionCode = regionCode;
    record.name = name;
    record.latencyMs = latency;
    return record;
}

QStringList ids(const QList<NodeRecord>& nodes) {
    QStringList result;
    for (const NodeRecord& record : nodes) {
        result.append(record.id);
    }
    return result;
}

// "heading: id id | heading: id" — one text per arrangement, so a table row reads as the list.
QString describe(const QList<RegionGroup>& groups) {
    // An empty list gives an empty string, while a group left without nodes would still print its
    // heading, so a group that should have been dropped shows up in the comparison.
    QStringList parts;
    for (const RegionGroup& group : groups) {
        parts.append((group.heading.isEmpty() ? QString() : group.heading + ": ") +
                     ids(group.nodes).join(' '));
    }
    return parts.join(" | ");
}

// The order here stands for the service's order, and the expected strings depend on it. The values
// cover edge cases: se has no latency and hk has 0, hk and h1 write the same region code in
// different case, and "Hong Kong 2" comes before "Hong Kong 10" only if digits compare as numbers.
const QList<NodeRecord> kNodes = {
    node("tk", "jp", "东京", 42),         node("sg", "sg", "Singapore", 161),
    node("se", "us", "Seattle"),          node("hk", "HK", "Hong Kong 2", 0),
    node("h1", "hk", "Hong Kong 10", 30),
};

TEST(RegionOrder, SearchByNameRegionCodeOrCountryInAnyCaseAndWidth) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"", "tk sg se hk h1"}, {"   ", "tk sg se hk h1"},
        {"sing", "sg"},         {"SINGAPORE", "sg"},
        {"ｓｉｎｇ", "sg"},  // full-width letters
        {"东京", "tk"},         {"jp", "tk"},
        {"ＪＰ", "tk"},   // full-width code
        {"日本", "tk"},   // the country, in Chinese
        {"japan", "tk"},  // and in English
        {"美国", "se"},         {"United States", "se"},
        {"hong kong", "hk h1"}, {"香港", "hk h1"},
        {"paris", ""},
    };
    // A blank query, empty or just spaces, matches every node. Matches are collected in list
    // order, so the test says nothing about ranking.
    for (const auto& [query, expected] : rows) {
        QList<NodeRecord> shown;
        for (const NodeRecord& candidate : kNodes) {
            if (core::regionMatches(candidate, QString::fromUtf8(query))) {
                shown.append(candidate);
            }
        }
        EXPECT_EQ(ids(shown).join(' '), QString::fromUtf8(expected)) << query;
    }
}

TEST(RegionOrder, SortsKeepTiesInTheServicesOrder) {
    // By latency, h1 (30) comes before tk (42) and sg (161); se and hk then follow in list order,
    // because 0 counts as unknown and not as fastest.
    const std::vector<std::pair<RegionSort, const char*>> rows = {
        {RegionSort::Recommended, "tk sg se hk h1"},
        // Unknown (none, or 0) last, in the service's order.
        {RegionSort::Latency, "h1 tk sg se hk"},
    };
    for (const auto& [sort, expected] : rows) {
        EXPECT_EQ(ids(core::sortRegions(kNodes, sort)).join(' '), QString::fromUtf8(expected))
            << core::regionSortLabel(sort).toStdString();
    }
    EXPECT_EQ(core::regionSortLabel(RegionSort::Recommended), "推荐");
    EXPECT_EQ(core::regionSortLabel(RegionSort::Latency), "延迟");
    EXPECT_EQ(core::regionSortLabel(RegionSort::Name), "名称");
}

TEST(RegionOrder, NamesSortByTheirChineseReading) {
    // Wine's collation knows no Chinese reading; Windows' own (and ICU on Linux) does.
    QUORVANE_SKIP_UNDER_WINE("Wine's CompareStringEx has no pinyin order for zh-CN");
    // Chinese names by their reading (东京: dongjing), numbers in names as numbers.
    EXPECT_EQ(ids(core::sortRegions(kNodes, RegionSort::Name)).join(' '), "tk hk h1 se sg");
}

TEST(RegionOrder, FavouritesThenRecentThenTheRest) {
    struct Row {
        const char* what;
        QStringList favourites;
        QStringList recent;
        RegionSort sort;
        QString query;
        const char* expected;
    };
    // Favourites follow the chosen sort, not their stored order: {"se", "tk"} shows as "tk se".
    // Recent ids keep their given order and stop at three, so the fourth, tk, falls back to the
    // rest. A recent id that is also a favourite, or a repeat, uses up none of the three places:
    // se, sg, se, hk, tk with se as favourite still gives sg hk tk.
    const std::vector<Row> rows = {
        {"plain list without headings", {}, {}, RegionSort::Recommended, "", "tk sg se hk h1"},
        {"favourites first",
         {"se", "tk"},
         {},
         RegionSort::Recommended,
         "",
         "收藏: tk se | 全部地区: sg hk h1"},
        {"recent newest first, at most three",
         {},
         {"h1", "se", "sg", "tk"},
         RegionSort::Recommended,
         "",
         "最近使用: h1 se sg | 全部地区: tk hk"},
        {"a favourite is not repeated as recent",
         {"se"},
         {"se", "sg", "se", "hk", "tk"},
         RegionSort::Recommended,
         "",
         "收藏: se | 最近使用: sg hk tk | 全部地区: h1"},
        {"ids no longer listed drop out quietly",
         {"gone"},
         {"old", "sg"},
         RegionSort::Recommended,
         "",
         "最近使用: sg | 全部地区: tk se hk h1"},
        {"only stale ids: the plain list",
         {"gone"},
         {"old"},
         RegionSort::Recommended,
         "",
         "tk sg se hk h1"},
        {"the sort orders favourites and the rest, not recent",
         {"tk", "h1"},
         {"se", "sg"},
         RegionSort::Latency,
         "",
         "收藏: h1 tk | 最近使用: se sg | 全部地区: hk"},
        {"the search filters every group and drops empty ones",
         {"tk"},
         {"sg"},
         RegionSort::Recommended,
         "hong",
         "全部地区: hk h1"},
        {"nothing matches", {"tk"}, {}, RegionSort::Recommended, "paris", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            describe(core::arrangeRegions(kNodes, row.query, row.sort, row.favourites, row.recent)),
            QString::fromUtf8(row.expected))
            << row.what;
    }
}

TEST(RegionOrder, ARegionListedTwiceShowsOnce) {
    QList<NodeRecord> nodes = kNodes;
    // The copy of tk has latency 5, which would put it ahead of h1 (30). The expected order has tk
    // second, so the first record, with 42, is the one that stays.
    nodes.append(node("tk", "jp", "东京 again", 5));
    EXPECT_EQ(ids(core::flattenGroups(core::arrangeRegions(nodes, "", RegionSort::Latency, {}, {})))
                  .join(' '),
              "h1 tk sg se hk");
}

TEST(RegionOrder, TheNoMatchTextOnlyForASearchThatFoundNothing) {
    // The arguments are the number listed, the number shown and the query. The text needs a
    // non-empty list, no result and a query that is more than spaces.
    EXPECT_EQ(core::noMatchText(5, 0, "paris"), "没有匹配的地区");
    EXPECT_EQ(core::noMatchText(5, 2, "hong"), "");
    EXPECT_EQ(core::noMatchText(0, 0, "paris"), "");  // nothing listed: the empty text
    EXPECT_EQ(core::noMatchText(5, 0, "  "), "");
}

}  // namespace
}  // namespace quorvane::ui
