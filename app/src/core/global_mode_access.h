#pragma once

#include <QString>
#include <optional>

#include "core/models.h"

// Whether global mode can run here: the core needs the right to open a TUN interface
// (administrator rights on Windows, cap_net_admin on Linux), which the client itself runs
// without. The host reports it ("globalModeAccess") and asks the system for it once the user
// chooses to ("grantGlobalModeAccess"); these are its answers and the texts they are shown as.
namespace quorvane::core {

struct GlobalModeAccess {
    bool allowed = false;
    // "elevated", "notElevated", "root", "fileCapability", "noCapability", "noNewPrivileges",
    // "nosuidMount", "coreMissing".
    QString reason;
    // "windows" or "linux".
    QString platform;
    // The core the host starts, for the command that grants it the right.
    QString corePath;

    static GlobalModeAccess fromJson(const Json& json);
    bool operator==(const GlobalModeAccess&) const = default;
};

struct GlobalModeGrant {
    // "granted", "relaunched", "declined", "unavailable", "failed".
    QString outcome;
    QString detail;
    GlobalModeAccess access;

    static GlobalModeGrant fromJson(const Json& json);
    bool operator==(const GlobalModeGrant&) const = default;
};

// The way out the user is offered.
enum class GlobalModeRemedy {
    None,
    // Windows: "以管理员身份重新启动".
    RelaunchElevated,
    // Linux: "授予权限".
    GrantCapability,
};
GlobalModeRemedy globalModeRemedy(const GlobalModeAccess& access);
// The button that takes the way out; empty for none.
QString globalModeRemedyLabel(GlobalModeRemedy remedy);

// Why a global connect is not asked for, and what to do: one sentence for the page, the tray
// and the failure line.
QString globalModeRefusalText(const GlobalModeAccess& access);
// What asking the system came to, when it did not give the right; none when it did (or the
// program is restarting elevated, which says so itself).
std::optional<QString> globalModeGrantText(const GlobalModeGrant& grant);
// "正在以管理员身份重新启动..." while the elevated copy takes over.
QString globalModeRelaunchingText();
// The command a user runs in a terminal to grant the right on Linux, the path quoted for a
// shell when it needs quoting: "sudo setcap cap_net_admin+ep /opt/quorvane/bin/sing-box".
QString grantCommandText(const QString& elevator, const QString& corePath);
// The settings and diagnostics line: "可以使用（…）" or "不可用：…"; "尚未检查" before the
// first answer, "无法判断（宿主未提供）" when the host cannot tell.
QString globalModeStatusText(const std::optional<GlobalModeAccess>& access, bool checked);

}  // namespace quorvane::core
