#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/models.h"

// What the region list shows and in which order: search, sort, favourites and recent regions,
// as rules over plain values, tested as tables without widgets.
namespace quorvane::core {

enum class RegionSort { Recommended, Latency, Name };

inline constexpr RegionSort kRegionSorts[] = {RegionSort::Recommended, RegionSort::Latency,
                                              RegionSort::Name};
// "推荐", "延迟", "名称".
QString regionSortLabel(RegionSort sort);

// A text as search compares it: full-width letters and digits as their ordinary forms, letter
// case folded, surrounding spaces gone.
QString foldForSearch(const QString& text);
// The country a region code stands for, in Chinese and in English ("日本 Japan"); empty when the
// code names no country.
QString regionCountryNames(const QString& regionCode);
// Whether a region answers a search: its name, region code or country holds the query, in any
// letter case and width. An empty query matches every region.
bool regionMatches(const NodeRecord& node, const QString& query);

// The regions in a sort's order: the service's order; lowest latency first with unknown
// latencies last; or by name. Ties keep the service's order.
QList<NodeRecord> sortRegions(QList<NodeRecord> nodes, RegionSort sort);

// One group of the list under its heading (none: no heading).
struct RegionGroup {
    QString heading;
    QList<NodeRecord> nodes;
};

inline const QString kFavouritesHeading = QStringLiteral("收藏");
inline const QString kRecentHeading = QStringLiteral("最近使用");
inline const QString kAllHeading = QStringLiteral("全部地区");

// The most recent regions kept apart.
inline constexpr int kRecentShown = 3;

// The list as shown: favourites first, then the last regions connected to (newest first, at
// most three, favourites not repeated), then the rest, each group in the sort's order and
// filtered by the search. Ids no longer listed are ignored. Headings appear only when there is
// more than the plain list; a group left empty by the search is left out.
QList<RegionGroup> arrangeRegions(const QList<NodeRecord>& nodes, const QString& query,
                                  RegionSort sort, const QStringList& favouriteIds,
                                  const QStringList& recentIds);

// The nodes of the groups, in order.
QList<NodeRecord> flattenGroups(const QList<RegionGroup>& groups);
// The order the region drop-downs offer: the list's groups in the service's order, no search.
QList<NodeRecord> regionChoiceOrder(const QList<NodeRecord>& nodes, const QStringList& favouriteIds,
                                    const QStringList& recentIds);

// "没有匹配的地区" when a search found nothing among listed regions; empty otherwise.
QString noMatchText(qsizetype listed, qsizetype shown, const QString& query);

}  // namespace quorvane::core
