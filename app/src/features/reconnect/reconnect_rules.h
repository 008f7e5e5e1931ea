#pragma once

#include <QString>
#include <chrono>
#include <optional>

// When a connection that ended without the user asking is brought back, and what is said about
// it; rules over plain values, tested as tables.
namespace quorvane::ui::reconnect {

inline constexpr int kMaxAttempts = 5;

// The pause before try `attempt` (1 to 5): 1, 2, 5, 10 and 30 seconds; none after the last.
std::optional<std::chrono::milliseconds> reconnectDelay(int attempt);

// "连接已断开，正在重新连接（第 2 次）…"
QString reconnectingText(int attempt);
// The service refused the node itself: no try can help, the user must choose.
QString reconnectRefusedText(const QString& reason);
// Every try failed.
QString reconnectGaveUpText();

// What ends a wait for the next try: the user connecting or disconnecting by hand, another
// region chosen, the switch turned off.
struct ReconnectWatch {
    bool enabled = true;
    bool regionUnchanged = true;
    // A connect or disconnect the reconnect did not start.
    bool userBusy = false;
    bool operator==(const ReconnectWatch&) const = default;
};
bool reconnectMayGoOn(const ReconnectWatch& watch);

}  // namespace quorvane::ui::reconnect
