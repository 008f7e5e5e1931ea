/*
 * Chooses the title and text of the tray notification for an event, or none while the window is
 * visible. It keeps no state and shows nothing itself; the result holds the two strings that
 * TrayIcon::showNotice takes.
 */
#include "features/tray/tray_notices.h"

namespace quorvane::ui::tray {

namespace {

// Trimming serves only the test: a detail of blanks gives the fallback, while " x " comes back
// with its blanks.
QString orDefault(const QString& detail, const QString& fallback) {
    return detail.trimmed().isEmpty() ? fallback : detail;
}

}  // namespace

std::optional<TrayNotice> trayNotice(TrayEvent event, const QString& detail, bool windowVisible) {
    if (windowVisible) {
        return std::nullopt;
    }
    switch (event) {
        case TrayEvent::ConnectFailed:
            return TrayNotice{QStringLiteral("连接失败"),
                              orDefault(detail, QStringLiteral("未能建立连接，请打开窗口重试。"))};
        case TrayEvent::ConnectionDropped:
            return TrayNotice{QStringLiteral("连接已断开"),
                              orDefault(detail, QStringLiteral("连接已断开，请重新连接。"))};
        case TrayEvent::ConnectionProblem:
            // The detail is passed on as it is, with no fallback, so an empty one gives a notice
            // without text.
            return TrayNotice{QStringLiteral("quorvane"), detail};
        case TrayEvent::SignInNeeded:
            return TrayNotice{QStringLiteral("需要登录"),
                              orDefault(detail, QStringLiteral("请打开窗口登录后继续使用。"))};
        case TrayEvent::ForcedUpgrade:
            return TrayNotice{QStringLiteral("需要更新"),
                              QStringLiteral("当前版本已停止支持，请打开窗口更新到最新版本。")};
        case TrayEvent::ConnectionEndedSignedOut:
            // The text says that the connection has ended and the system proxy is off, so this
            // event fits only after a disconnect that worked; DisconnectFailedSignedOut is for the
            // other outcome.
            return TrayNotice{QStringLiteral("连接已断开"),
                              QStringLiteral("连接已一并断开，系统代理已关闭。")};
        case TrayEvent::DisconnectFailedSignedOut:
            return TrayNotice{QStringLiteral("连接未能断开"), detail};
        case TrayEvent::UpdateReady:
            return TrayNotice{
                QStringLiteral("更新已下载"),
                orDefault(detail, QStringLiteral("新版本已下载并校验，打开窗口即可安装。"))};
        case TrayEvent::UpdateFailed:
            return TrayNotice{QStringLiteral("更新失败"),
                              orDefault(detail, QStringLiteral("更新未能完成，请打开窗口重试。"))};
        case TrayEvent::GlobalModeNeedsRights:
            return TrayNotice{
                QStringLiteral("全局模式需要权限"),
                orDefault(
                    detail,
                    QStringLiteral("全局模式需要系统权限，请打开窗口授予权限，或改用智能代理。"))};
        case TrayEvent::NetworkBlocked:
            // Any detail is ignored here. The text quotes the tray menu's restore action by its
            // label, so the two have to change together; the same goes for the next case.
            return TrayNotice{
                QStringLiteral("网络已阻止"),
                QStringLiteral("连接意外断开，断线保护正在阻止网络，以免流量绕过代理。"
                               "重新连接成功后自动恢复，也可在托盘菜单选择“恢复网络”。")};
        case TrayEvent::NetworkBlockedSinceStart:
            return TrayNotice{
                QStringLiteral("网络已阻止"),
                QStringLiteral("上次退出时连接没有正常断开，断线保护仍在阻止网络。打开"
                               "窗口重新连接，或在托盘菜单选择“恢复网络”。")};
    }
    // The switch has no default, so a compiler can warn when a new event lacks a case; a value
    // outside the enum gives no notice.
    return std::nullopt;
}

}  // namespace quorvane::ui::tray
