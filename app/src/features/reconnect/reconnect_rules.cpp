/*
 * Plain functions behind automatic reconnection: the pause before a numbered try, the texts shown,
 * and whether a run may continue. None of them keeps state between calls.
 */
#include "features/reconnect/reconnect_rules.h"

#include <iterator>

namespace quorvane::ui::reconnect {

std::optional<std::chrono::milliseconds> reconnectDelay(int attempt) {
    using std::chrono::seconds;
    static const std::chrono::milliseconds kDelays[kMaxAttempts] = {
        seconds(1), seconds(2), seconds(5), seconds(10), seconds(30)};
    if (attempt < 1 || attempt > kMaxAttempts) {
        return std::nullopt;
    }
    // Tries count from 1 and the table from 0, so attempt 3 reads kDelays[2], 5 seconds. Attempt 0
    // or 6 has already returned nullopt.
    return kDelays[attempt - 1];
}

QString reconnectingText(int attempt) {
    return QStringLiteral("连接已断开，正在重新连接（第 %1 次）…").arg(attempt);
}

QString reconnectRefusedText(const QString& reason) {
    return QStringLiteral("无法自动重新连接：%1 请在“地区”页选择其他地区后点击“立即连接”。")
        .arg(reason);
}

QString reconnectGaveUpText() {
    return QStringLiteral(
               "已尝试重新连接 %1 次仍未成功。请检查网络，或换一个地区后点击“立即连接”。")
        .arg(kMaxAttempts);
}

bool reconnectMayGoOn(const ReconnectWatch& watch) {
    return watch.enabled && watch.regionUnchanged && !watch.userBusy;
}

}  // namespace quorvane::ui::reconnect
