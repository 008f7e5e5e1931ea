#pragma once

#include <QString>
#include <optional>

#include "core/connection_models.h"
#include "core/models.h"

// The tray icon's rules over plain values, tested as tables without widgets.
namespace quorvane::ui::tray {

inline constexpr const char* kShowWindowText = "显示主窗口";
inline constexpr const char* kQuitText = "退出";
inline constexpr const char* kRestoreNetworkText = "恢复网络";

// What the tray shows, as the application root reads it from the controllers.
struct TrayInputs {
    bool signedIn = false;
    // The host's connection as the screens (or, signed out, the host itself) report it.
    core::ConnectionStage stage = core::ConnectionStage::disconnected;
    // The region the tray names (trayRegionName), if any.
    std::optional<QString> regionName;
    // Whether the connect page's round button has an action right now; it has none while busy,
    // restoring or before this device holds a seat.
    bool buttonHasAction = false;
    // A reconnect under way: "连接已断开，正在重新连接（第 2 次）…".
    std::optional<QString> reconnectText;
    // The host keeps the network blocked on purpose (the proxy on the dead local port).
    bool networkBlocked = false;
    bool operator==(const TrayInputs&) const = default;
};

// The product's mark in the accent colour while connected, in the error colour while the network
// is blocked, in grey otherwise.
enum class TrayLook { Connected, Idle, Blocked };
TrayLook trayLook(core::ConnectionStage stage);
TrayLook trayLookFor(const TrayInputs& inputs);

// "quorvane · 已连接 · 东京" while connected, else "quorvane · 未连接".
QString trayToolTip(core::ConnectionStage stage, const std::optional<QString>& regionName);
// The tooltip of these inputs: a blocked network and a reconnect under way say so, else
// trayToolTip.
QString trayToolTipFor(const TrayInputs& inputs);
// "断开连接" while connected, else "连接": the round button's toggle.
QString trayToggleLabel(core::ConnectionStage stage);
// Only when the round button would act, and only for a signed-in user or to end a connection
// that outlived its session.
bool trayToggleEnabled(const TrayInputs& inputs);
// The disabled line naming the region; none (the line is hidden) without one.
std::optional<QString> trayRegionLine(const TrayInputs& inputs);
// The region of the connection while one is up or under way, else the one the connect page
// shows (the chosen node, else the recommended one).
std::optional<QString> trayRegionName(const core::ConnectionSnapshot& snapshot,
                                      const std::optional<core::NodeRecord>& shownNode);

// The message shown the first time the window goes to the tray.
QString trayHintTitle();
QString trayHintText();

}  // namespace quorvane::ui::tray
