// What the connect page, the settings and the diagnostics say about global mode without the
// right to open the TUN interface: tables over plain values, no widgets.
#include <gtest/gtest.h>

#include "core/global_mode_access.h"
#include "features/connect/global_mode_rules.h"

namespace quorvane::ui::connect {
namespace {

using core::GlobalModeAccess;
using core::GlobalModeGrant;
using core::ProxyMode;

// Builds a check result as the host would report it. The core path is the same for each caller, so
// texts that quote it can be compared literally. The reason and platform pass through fromLatin1,
// so give them plain ASCII codes; Chinese text has to come from QStringLiteral.
GlobalModeAccess Access(bool allowed, const char* reason, const char* platform) {
    return GlobalModeAccess{allowed, QString::fromLatin1(reason), QString::fromLatin1(platform),
                            QStringLiteral("/opt/quorvane/bin/sing-box")};
}

const QString kLinuxRefusal = QStringLiteral(
    "全局模式需要网络管理权限：代理内核没有 cap_net_admin 权限，无法创建虚拟网卡。"
    "请点击“授予权限”，或改用智能代理。");
// Used twice: as the notice's text, and behind the prefix 不可用： in the status line table below. A
// change of wording has to hold in both places.
const QString kWindowsRefusal = QStringLiteral(
    "全局模式需要管理员权限：当前以普通用户身份运行，代理内核无法创建虚拟网卡。"
    "请点击“以管理员身份重新启动”，或改用智能代理。");

// The inputs are positional: mode, last check, last grant, then three flags which the rows named
// "asking", "restarting elevated" and "connected" switch on one at a time. The expected value is
// visibility, text, button label and whether the button can be pressed; an empty {} stands for no
// notice.
TEST(GlobalModeNoticeRules, ShowsWhyAndTheWayOutOnlyInGlobalModeWithoutTheRight) {
    struct Row {
        const char* name;
        GlobalModeNoticeInputs inputs;
        GlobalModeNotice expected;
    };
    const GlobalModeAccess linux = Access(false, "noCapability", "linux");
    const GlobalModeAccess windows = Access(false, "notElevated", "windows");
    // Several rows fix which input wins. A connection hides the notice even though the check still
    // says refused. A restart in progress replaces the refusal and drops the button. A declined
    // grant replaces the refusal too, but leaves the button live so the user can try again.
    const Row rows[] = {
        {"smart mode is never affected", {ProxyMode::smart, linux, {}, false, false, false}, {}},
        {"not checked yet", {ProxyMode::global, std::nullopt, {}, false, false, false}, {}},
        {"allowed",
         {ProxyMode::global, Access(true, "fileCapability", "linux"), {}, false, false, false},
         {}},
        {"linux",
         {ProxyMode::global, linux, {}, false, false, false},
         {true, kLinuxRefusal, QStringLiteral("授予权限"), true}},
        {"windows",
         {ProxyMode::global, windows, {}, false, false, false},
         {true, kWindowsRefusal, QStringLiteral("以管理员身份重新启动"), true}},
        {"asking",
         {ProxyMode::global, linux, {}, true, false, false},
         {true, kLinuxRefusal, QStringLiteral("正在请求权限..."), false}},
        {"a sandbox: nothing to grant",
         {ProxyMode::global, Access(false, "noNewPrivileges", "linux"), {}, false, false, false},
         {true,
          QStringLiteral(
              "全局模式在当前沙盒中不可用：沙盒禁止提升权限，代理内核的网络管理权限不会生效。"
              "请改用智能代理，或在沙盒外运行本程序。"),
          {},
          false}},
        {"connected", {ProxyMode::global, linux, {}, false, false, true}, {}},
        {"restarting elevated",
         {ProxyMode::global, windows, {}, false, true, false},
         {true, QStringLiteral("正在以管理员身份重新启动..."), {}, false}},
        {"declined on windows",
         {ProxyMode::global, windows, GlobalModeGrant{QStringLiteral("declined"), {}, windows},
          false, false, false},
         {true,
          QStringLiteral(
              "已取消管理员授权，程序仍以普通权限运行。可再次点击“以管理员身份重新启动”，"
              "或改用智能代理。"),
          QStringLiteral("以管理员身份重新启动"), true}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(globalModeNotice(row.inputs), row.expected) << row.name;
    }
}

// The outcome picks the sentence, and the access inside the grant supplies the path for the
// command. After "granted" the new access decides instead: allowed gives no text, still refused
// gives the plain refusal text for that reason.
TEST(GlobalModeTexts, ALinuxRefusalThatStandsShowsTheCommandToRun) {
    const GlobalModeAccess linux = Access(false, "noCapability", "linux");
    struct Row {
        QString outcome;
        QString detail;
        std::optional<QString> text;
    };
    // After "declined" the command starts with pkexec, after the other two with sudo, since
    // "unavailable" means pkexec could not ask. The detail is quoted for "failed" but left out for
    // "unavailable", whose sentence names the cause itself.
    const Row rows[] = {
        {QStringLiteral("declined"),
         {},
         QStringLiteral("未获得授权，权限没有改变。也可以在终端中运行以下命令后再连接：\n"
                        "pkexec setcap cap_net_admin+ep /opt/quorvane/bin/sing-box")},
        {QStringLiteral("unavailable"), QStringLiteral("pkexec: No such file or directory"),
         QStringLiteral(
             "无法弹出系统授权窗口（缺少 pkexec 或认证代理）。请在终端中运行以下命令后再连接：\n"
             "sudo setcap cap_net_admin+ep /opt/quorvane/bin/sing-box")},
        {QStringLiteral("failed"), QStringLiteral("Operation not supported"),
         QStringLiteral(
             "授予权限失败（Operation not supported）。请在终端中运行以下命令后再连接：\n"
             "sudo setcap cap_net_admin+ep /opt/quorvane/bin/sing-box")},
    };
    for (const Row& row : rows) {
        // The outcome labels a failing row; it is converted because a QString cannot be streamed
        // into a gtest message directly.
        EXPECT_EQ(core::globalModeGrantText(GlobalModeGrant{row.outcome, row.detail, linux}),
                  row.text)
            << row.outcome.toStdString();
    }
    // Granted and honoured: nothing to say, the connect follows.
    EXPECT_EQ(core::globalModeGrantText(GlobalModeGrant{
                  QStringLiteral("granted"), {}, Access(true, "fileCapability", "linux")}),
              std::nullopt);
    // Granted, but the kernel will not honour it where the core lies.
    EXPECT_EQ(core::globalModeGrantText(GlobalModeGrant{
                  QStringLiteral("granted"), {}, Access(false, "nosuidMount", "linux")}),
              core::globalModeRefusalText(Access(false, "nosuidMount", "linux")));
}

// The command is meant to be pasted into a shell, so a path with special characters is wrapped in
// single quotes, where spaces and $(x) have no meaning. A single quote cannot stand inside such
// quotes: it closes them, adds \' and opens them again, so o'neil becomes 'o'\''neil'. A plain
// path stays bare.
TEST(GlobalModeTexts, TheCommandQuotesAPathAShellWouldSplit) {
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("/opt/quorvane/bin/sing-box"),
         QStringLiteral("sudo setcap cap_net_admin+ep /opt/quorvane/bin/sing-box")},
        {QStringLiteral("/home/li lei/quorvane/bin/sing-box"),
         QStringLiteral("sudo setcap cap_net_admin+ep '/home/li lei/quorvane/bin/sing-box'")},
        {QStringLiteral("/home/o'neil/$(x)/sing-box"),
         QStringLiteral("sudo setcap cap_net_admin+ep '/home/o'\\''neil/$(x)/sing-box'")},
    };
    for (const auto& [path, command] : rows) {
        EXPECT_EQ(core::grantCommandText(QStringLiteral("sudo"), path), command);
    }
}

// The checked flag separates two cases that both have no access value: false means the check has
// not run yet, true means it ran and the host gave no answer.
TEST(GlobalModeTexts, TheStatusLineSaysWhetherGlobalModeCanRunHere) {
    struct Row {
        std::optional<GlobalModeAccess> access;
        bool checked;
        QString text;
    };
    // An allowed access is worded by its reason, so the three allowed rows differ although global
    // mode works in each. A refused one is the prefix 不可用： followed by the refusal text.
    const Row rows[] = {
        {std::nullopt, false, QStringLiteral("尚未检查")},
        {std::nullopt, true, QStringLiteral("无法判断（宿主未提供）")},
        {Access(true, "elevated", "windows"), true, QStringLiteral("可以使用（以管理员身份运行）")},
        {Access(true, "root", "linux"), true, QStringLiteral("可以使用（以 root 身份运行）")},
        {Access(true, "fileCapability", "linux"), true,
         QStringLiteral("可以使用（代理内核已有网络管理权限）")},
        {Access(false, "notElevated", "windows"), true,
         QStringLiteral("不可用：") + kWindowsRefusal},
        {Access(false, "coreMissing", "linux"), true,
         QStringLiteral("不可用：全局模式不可用：代理内核缺失，请重新安装最新版本。")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(core::globalModeStatusText(row.access, row.checked), row.text);
    }
}

// The remedy decides what a button can do: restart elevated for notElevated, grant the capability
// for noCapability, nothing for the other reasons listed.
TEST(GlobalModeTexts, OnlyAMissingRightHasAWayOut) {
    using core::GlobalModeRemedy;
    // Linux ignores file capabilities on a nosuid mount and in a process with no_new_privs, so
    // setcap would change nothing there and no remedy is offered. A missing core cannot be helped
    // by a right either, and an allowed access needs none.
    const std::pair<GlobalModeAccess, GlobalModeRemedy> rows[] = {
        {Access(false, "notElevated", "windows"), GlobalModeRemedy::RelaunchElevated},
        {Access(false, "noCapability", "linux"), GlobalModeRemedy::GrantCapability},
        {Access(false, "nosuidMount", "linux"), GlobalModeRemedy::None},
        {Access(false, "noNewPrivileges", "linux"), GlobalModeRemedy::None},
        {Access(false, "coreMissing", "windows"), GlobalModeRemedy::None},
        {Access(true, "elevated", "windows"), GlobalModeRemedy::None},
    };
    for (const auto& [access, remedy] : rows) {
        EXPECT_EQ(core::globalModeRemedy(access), remedy) << access.reason.toStdString();
    }
}

}  // namespace
}  // namespace quorvane::ui::connect
