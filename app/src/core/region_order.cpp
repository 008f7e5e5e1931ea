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
    for (const QString& text : {node.name, node.regionCode, regionCountryNames(node.regionCode)}) {
        if (foldForSearch(text).contains(folded)) {
            return true;
        }
    }
    return false;
}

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
        case RegionSort::Recommended:
            break;
    }
    return QStringLiteral("推荐");
}

QString foldForSearch(const QString& text) {
    // Compatibility normalisation turns full-width forms (and the ideographic space) into their
    // ordinary ones.
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded().trimmed();
}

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

QList<NodeRecord> sortRegions(QList<NodeRecord> nodes, RegionSort sort) {
    switch (sort) {
        case RegionSort::Recommended:
            break;
        case RegionSort::Latency:
            std::stable_sort(nodes.begin(), nodes.end(),
                             [](const NodeRecord& a, const NodeRecord& b) {
                                 if (hasLatency(a) != hasLatency(b)) {
                                     return hasLatency(a);
                                 }
                                 return hasLatency(a) && *a.latencyMs < *b.latencyMs;
                             });
            break;
        case RegionSort::Name: {
            QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            collator.setNumericMode(true);
            std::stable_sort(nodes.begin(), nodes.end(),
                             [&collator](const NodeRecord& a, const NodeRecord& b) {
                                 return collator.compare(a.name, b.name) < 0;
                             });
            break;
        }
    }
    return nodes;
}

QList<RegionGroup> arrangeRegions(const QList<NodeRecord>& nodes, const QString& query,
                                  RegionSort sort, const QStringList& favouriteIds,
                                  const QStringList& recentIds) {
    // Each region once, as listed first.
    QList<NodeRecord> listed;
    QHash<QString, qsizetype> position;
    for (const NodeRecord& node : nodes) {
        if (!position.contains(node.id)) {
            position.insert(node.id, listed.size());
            listed.append(node);
        }
    }
    const QSet<QString> favourites(favouriteIds.begin(), favouriteIds.end());
    QStringList recent;
    for (const QString& id : recentIds) {
        if (recent.size() < kRecentShown && position.contains(id) && !favourites.contains(id) &&
            !recent.contains(id)) {
            recent.append(id);
        }
    }

    QList<NodeRecord> favouriteNodes;
    QList<NodeRecord> rest;
    for (const NodeRecord& node : listed) {
        if (favourites.contains(node.id)) {
            favouriteNodes.append(node);
        } else if (!recent.contains(node.id)) {
            rest.append(node);
        }
    }
    // Recent regions stay newest first whatever the sort: that is what makes them recent.
    QList<NodeRecord> recentNodes;
    for (const QString& id : recent) {
        recentNodes.append(listed[position.value(id)]);
    }

    // The query is folded once, not once a region: a thousand regions are filtered at every
    // key typed.
    const QString folded = foldForSearch(query);
    auto filtered = [&folded](const QList<NodeRecord>& group) {
        if (folded.isEmpty()) {
            return group;
        }
        QList<NodeRecord> kept;
        for (const NodeRecord& node : group) {
            if (matchesFolded(node, folded)) {
                kept.append(node);
            }
        }
        return kept;
    };
    const bool grouped = !favouriteNodes.isEmpty() || !recentNodes.isEmpty();
    QList<RegionGroup> groups;
    auto add = [&](const QString& heading, const QList<NodeRecord>& group) {
        if (!group.isEmpty()) {
            groups.append({grouped ? heading : QString(), group});
        }
    };
    add(kFavouritesHeading, filtered(sortRegions(favouriteNodes, sort)));
    add(kRecentHeading, filtered(recentNodes));
    add(kAllHeading, filtered(sortRegions(rest, sort)));
    return groups;
}

QList<NodeRecord> flattenGroups(const QList<RegionGroup>& groups) {
    QList<NodeRecord> nodes;
    for (const RegionGroup& group : groups) {
        nodes.append(group.nodes);
    }
    return nodes;
}

QList<NodeRecord> regionChoiceOrder(const QList<NodeRecord>& nodes, const QStringList& favouriteIds,
                                    const QStringList& recentIds) {
    return flattenGroups(
        arrangeRegions(nodes, QString(), RegionSort::Recommended, favouriteIds, recentIds));
}

QString noMatchText(qsizetype listed, qsizetype shown, const QString& query) {
    return listed > 0 && shown == 0 && !foldForSearch(query).isEmpty()
               ? QStringLiteral("没有匹配的地区")
               : QString();
}

}  // namespace quorvane::core
