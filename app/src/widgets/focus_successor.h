#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

namespace quorvane::ui {

// Where the keyboard focus goes when the tile that holds it leaves a list: the next tile that
// stays, else the nearest one before it, else `fallback`. Without this the focus would go
// nowhere and the next Tab would start again at the top of the window. Ask before the tiles go;
// none when the focus is not in one of them.
template <typename Tile>
QPointer<QWidget> focusSuccessor(const QList<Tile*>& before, const QSet<Tile*>& leaving,
                                 const std::function<QWidget*(Tile*)>& focusTarget,
                                 QWidget* fallback) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < before.size(); ++i) {
        Tile* tile = before[i];
        if (!leaving.contains(tile) || (tile != focused && !tile->isAncestorOf(focused))) {
            continue;
        }
        for (int next = i + 1; next < before.size(); ++next) {
            if (!leaving.contains(before[next])) {
                return focusTarget(before[next]);
            }
        }
        for (int previous = i - 1; previous >= 0; --previous) {
            if (!leaving.contains(before[previous])) {
                return focusTarget(before[previous]);
            }
        }
        return fallback;
    }
    return nullptr;
}

}  // namespace quorvane::ui
