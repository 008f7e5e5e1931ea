/*
 * Turns the service's node list into what the region list and drop-downs offer. The public
 * functions arrange pointers into a list that stays alive during the call, and copy the records
 * out only at the end. Arranging removes duplicates, splits the nodes into favourites, recent and
 * the rest, sorts, and then filters by the search. Search text and node texts go through the same
 * folding, so they can be compared directly. The functions keep no state between calls, apart from
 * a constant table of country names.
 */
#include "core/region_order.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace quorvane::core {

namespace {

// Chinese names of the countries providers place regions in most; any other code is searched
// by its English name alone.
const QHash<QString, QString>& chineseCountryNames() {
    // Keys are lower case because the lookup lowers the region code first. Both "gb" and "uk" are
    // listed, since the respelling below applies only to the Qt lookup.
    static const QHash<QString, QString> names = {
        {"cn", "中国"},   {"hk", "香港"},     {"mo", "澳门"},   {"tw", "台湾"},
        {"jp", "日本"},   {"kr", "韩国"},     {"sg", "新加坡"}, {"my", "马来西亚"},
        {"th", "泰国"},   {"vn", "越南"},     {"ph", "菲律宾"}, {"id", "印度尼西亚"},
        {"in", "印度"},   {"au", "澳大利亚"}, {"nz", "新西兰"}, {"us", "美国"},
        {"ca", "加拿大"}, {"mx", "墨西哥"},   {"br", "巴西"},   {"ar", "阿根廷"},
        {"gb", "英国"},   {"uk", "英国"},     {"de", "德国"},   {"fr", "法国"},
        {"nl", "荷兰"},   {"it", "意大利"},   {"es", "西班牙"}, {"ch", "瑞士"},
        {"se", "瑞典"},   {"no", "挪威"},     {"fi", "芬兰"},   {"dk", "丹麦"},
        {"pl", "波兰"},   {"ru", "俄罗斯"},   {"tr", "土耳其"}, {"ae", "阿联酋"},
        {"il", "以色列"}, {"za", "南非"},     {"ie", "爱尔兰"}, {"at", "奥地利"},
    };
    return names;
}

// Whether a region answers a query already folded (not empty).
bool matchesFolded(const NodeRecord& node, const QString& folded) {
    // The query has to lie within one of these texts; a match cannot run from the name over into
    // the code.
    for (const QString& text : {node.name, node.regionCode, regionCountryNames(node.regionCode)}) {
        if (foldForSearch(text).contains(folded)) {
            return true;
        }
    }
    return false;
}

// A latency of zero or less counts as unknown, the same as none at all.
bool hasLatency(const NodeRecord& node) {
    return node.latencyMs.has_value() && *node.latencyMs >= 1;
}

}  // namespace

QString regionSortLabel(RegionSort sort) {
    switch (sort) {
        case RegionSort::Latency:
            return QStringLiteral("延迟");
        case RegionSort::Name:
            return QStringLiteral("名称");
        // Leaves the switch for the final return, which also gives a value outside the enumerators
        // a label.
        case RegionSort::Recommended:
            break;
    }
    return QStringLiteral("推荐");
}

// Query and searched texts must both pass through here, or width and case would make equal words
// differ. Full-width "ＪＰ" becomes "jp". A text of spaces alone becomes empty, which the callers
// take as no search.
QString foldForSearch(const QString& text) {
    // Compatibility normalisation turns full-width forms (and the ideographic space) into their
    // ordinary ones.
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded().trimmed();
}

// The result joins whichever names are found: " JP " is trimmed and lowered to "jp" and gives "日本
// Japan". A code missing from the Chinese table but known to Qt gives the English name alone.
QString regionCountryNames(const QString& regionCode) {
    const QString code = regionCode.trimmed().toLower();
    if (code.isEmpty()) {
        return {};
    }
    QStringList names;
    const QString chinese = chineseCountryNames().value(code);
    if (!chinese.isEmpty()) {
        names.append(chinese);
    }
    // "uk" is the common name of a code the standard spells "gb".
    const QLocale::Territory territory =
        QLocale::codeToTerritory(code == QStringLiteral("uk") ? QStringLiteral("gb") : code);
    if (territory != QLocale::AnyTerritory) {
        names.append(QLocale::territoryToString(territory));
    }
    return names.join(QChar(' '));
}

bool regionMatches(const NodeRecord& node, const QString& query) {
    const QString folded = foldForSearch(query);
    return folded.isEmpty() || matchesFolded(node, folded);
}

namespace {

// The regions in a sort's order, as pointers into the caller's list: a thousand regions are
// arranged at every key typed, and a node record is a dozen texts to copy.
void sortInPlace(QList<const NodeRecord*>& nodes, RegionSort sort) {
    switch (sort) {
        case RegionSort::Recommended:
            break;
        case RegionSort::Latency:
            // Known latencies come before unknown ones, and two unknown ones compare as equal,
            // which keeps the ordering consistent as the sort requires. Latencies of 80, 0, none
            // and 30 come out as 30, 80, 0, none: the last two keep their given order because the
            // sort is stable.
            std::stable_sort(nodes.begin(), nodes.end(),
                             [](const NodeRecord* a, const NodeRecord* b) {
                                 if (hasLatency(*a) != hasLatency(*b)) {
                                     return hasLatency(*a);
                                 }
                                 return hasLatency(*a) && *a->latencyMs < *b->latencyMs;
                             });
            break;
        case RegionSort::Name: {
            QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Compares runs of digits as numbers, so "Tokyo 2" comes before "Tokyo 10".
            collator.setNumericMode(true);
            std::stable_sort(nodes.begin(), nodes.end(),
                             [&collator](const NodeRecord* a, const NodeRecord* b) {
                                 return collator.compare(a->name, b->name) < 0;
                             });
            break;
        }
    }
}

struct ArrangedGroup {
    QString heading;
    QList<const NodeRecord*> nodes;
};

// The returned pointers refer to elements of the caller's list, which must therefore outlive the
// groups and stay unchanged while they are used. Each listed id lands in exactly one of
// favourites, recent and rest before the search is applied.
QList<ArrangedGroup> arrangePointers(const QList<NodeRecord>& nodes, const QString& query,
                                     RegionSort sort, const QStringList& favouriteIds,
                                     const QStringList& recentIds) {
    // Each region once, as listed first.
    QList<const NodeRecord*> listed;
    listed.reserve(nodes.size());
    QHash<QString, const NodeRecord*> byId;
    byId.reserve(nodes.size());
    for (const NodeRecord& node : nodes) {
        if (!byId.contains(node.id)) {
            byId.insert(node.id, &node);
            listed.append(&node);
        }
    }
    const QSet<QString> favourites(favouriteIds.begin(), favouriteIds.end());
    QStringList recent;
    // Unlisted, favourite and repeated ids do not use up a place. With a to e listed, b a
    // favourite and recent ids a, b, c, d, e, the recent ones are a, c, d, and e falls to the
    // rest.
    for (const QString& id : recentIds) {
        if (recent.size() < kRecentShown && byId.contains(id) && !favourites.contains(id) &&
            !recent.contains(id)) {
            recent.append(id);
        }
    }

    QList<const NodeRecord*> favouriteNodes;
    QList<const NodeRecord*> rest;
    rest.reserve(listed.size());
    // Walking the listed nodes gives favourites the service's order rather than the order they
    // were marked in, and drops favourite ids that are no longer listed.
    for (const NodeRecord* node : listed) {
        if (favourites.contains(node->id)) {
            favouriteNodes.append(node);
        } else if (!recent.contains(node->id)) {
            rest.append(node);
        }
    }
    // Recent regions stay newest first whatever the sort: that is what makes them recent.
    QList<const NodeRecord*> recentNodes;
    for (const QString& id : recent) {
        recentNodes.append(byId.value(id));
    }
    sortInPlace(favouriteNodes, sort);
    sortInPlace(rest, sort);

    // The query is folded once, not once a region.
    const QString folded = foldForSearch(query);
    auto filtered = [&folded](QList<const NodeRecord*> group) {
        if (!folded.isEmpty()) {
            group.removeIf(
                [&folded](const NodeRecord* node) { return !matchesFolded(*node, folded); });
        }
        return group;
    };
    // Decided before the search filters anything. If a search empties the favourites and recent
    // groups, the remaining group still carries its heading, so headings do not come and go while
    // the user types. It must also precede the moves below, which give the lists away.
    const bool grouped = !favouriteNodes.isEmpty() || !recentNodes.isEmpty();
    QList<ArrangedGroup> groups;
    auto add = [&](const QString& heading, QList<const NodeRecord*> group) {
        if (!group.isEmpty()) {
            groups.append({grouped ? heading : QString(), std::move(group)});
        }
    };
    add(kFavouritesHeading, filtered(std::move(favouriteNodes)));
    add(kRecentHeading, filtered(std::move(recentNodes)));
    add(kAllHeading, filtered(std::move(rest)));
    return groups;
}

QList<NodeRecord> copied(const QList<const NodeRecord*>& nodes) {
    QList<NodeRecord> copy;
    copy.reserve(nodes.size());
    for (const NodeRecord* node : nodes) {
        copy.append(*node);
    }
    return copy;
}

}  // namespace

// The list is taken by value and the pointers refer to this local copy, so the records are copied
// out before it goes away.
QList<NodeRecord> sortRegions(QList<NodeRecord> nodes, RegionSort sort) {
    QList<const NodeRecord*> order;
    order.reserve(nodes.size());
    for (const NodeRecord& node : std::as_const(nodes)) {
        order.append(&node);
    }
    sortInPlace(order, sort);
    return copied(order);
}

QList<RegionGroup> arrangeRegions(const QList<NodeRecord>& nodes, const QString& query,
                                  RegionSort sort, const QStringList& favouriteIds,
                                  const QStringList& recentIds) {
    QList<RegionGroup> groups;
    // The pointers lead into the caller's list, so the records can be copied group by group.
    for (const ArrangedGroup& group :
         arrangePointers(nodes, query, sort, favouriteIds, recentIds)) {
        groups.append({group.heading, copied(group.nodes)});
    }
    return groups;
}

QList<NodeRecord> flattenGroups(const QList<RegionGroup>& groups) {
    QList<NodeRecord> nodes;
    for (const RegionGroup& group : groups) {
        nodes.append(group.nodes);
    }
    return nodes;
}

// With no query nothing is filtered out, so each distinct id appears once. The headings are
// dropped and only the grouping order remains.
QList<NodeRecord> regionChoiceOrder(const QList<NodeRecord>& nodes, const QStringList& favouriteIds,
                                    const QStringList& recentIds) {
    QList<const NodeRecord*> order;
    order.reserve(nodes.size());
    for (const ArrangedGroup& group :
         arrangePointers(nodes, QString(), RegionSort::Recommended, favouriteIds, recentIds)) {
        order.append(group.nodes);
    }
    return copied(order);
}

// A query of spaces folds to nothing and gives no message, and neither does an empty list, where
// there was nothing to search.
QString noMatchText(qsizetype listed, qsizetype shown, const QString& query) {
    return listed > 0 && shown == 0 && !foldForSearch(query).isEmpty()
               ? QStringLiteral("没有匹配的地区")
               : QString();
}

}  // namespace quorvane::core
