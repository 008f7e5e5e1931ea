/*
 * Decodes the host's two answers about global mode and turns them into the remedy to offer and the
 * sentences to show. Decoding is strict about types but not about words: an unfamiliar reason,
 * platform or outcome is kept as text and later meets a general sentence. The functions after that
 * work only on their arguments, comparing those strings. globalModeRefusalText() is the shared
 * explanation, used by both the grant result and the status line.
 */
#include "core/global_mode_access.h"

#include <QRegularExpression>

#include "core/errors.h"

namespace quorvane::core {

namespace {

// Missing and null both give an empty string, which no comparison below matches. A value of
// another type throws, so a reason sent as 5 is an error and not an empty reason.
QString textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw DecodingError(QStringLiteral("global mode reply: %1 is not text").arg(key));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Hands back its own argument, so the reference lives only as long as the caller's JSON.
const Json& objectOf(const Json& json) {
    if (!json.is_object()) {
        throw DecodingError(QStringLiteral("global mode reply: expected a JSON object"));
    }
    return json;
}

bool isWindows(const GlobalModeAccess& access) {
    return access.platform == QLatin1String("windows");
}

}  // namespace

GlobalModeAccess GlobalModeAccess::fromJson(const Json& json) {
    const Json& object = objectOf(json);
    GlobalModeAccess access;
    const auto allowed = object.find("allowed");
    // The one field of this record without a fallback: the answer is useless without it. Null is
    // refused too, since it is not a boolean.
    if (allowed == object.end() || !allowed->is_boolean()) {
        throw DecodingError(QStringLiteral("global mode reply: allowed is not a boolean"));
    }
    access.allowed = allowed->get<bool>();
    access.reason = textOf(object, "reason");
    access.platform = textOf(object, "platform");
    access.corePath = textOf(object, "corePath");
    return access;
}

GlobalModeGrant GlobalModeGrant::fromJson(const Json& json) {
    const Json& object = objectOf(json);
    GlobalModeGrant grant;
    grant.outcome = textOf(object, "outcome");
    grant.detail = textOf(object, "detail");
    const auto access = object.find("access");
    // Only a missing key is caught here. A null access goes on to GlobalModeAccess::fromJson(),
    // which refuses it as not being an object.
    if (access == object.end()) {
        throw DecodingError(QStringLiteral("global mode reply: access is missing"));
    }
    grant.access = GlobalModeAccess::fromJson(*access);
    return grant;
}

GlobalModeRemedy globalModeRemedy(const GlobalModeAccess& access) {
    // Tested before the reason, so an allowed answer offers no button whatever its reason says.
    if (access.allowed) {
        return GlobalModeRemedy::None;
    }
    if (access.reason == QLatin1String("notElevated")) {
        return GlobalModeRemedy::RelaunchElevated;
    }
    if (access.reason == QLatin1String("noCapability")) {
        return GlobalModeRemedy::GrantCapability;
    }
    // A sandbox, a nosuid mount or a missing core: no right the user could grant helps.
    return GlobalModeRemedy::None;
}

QString globalModeRemedyLabel(GlobalModeRemedy remedy) {
    switch (remedy) {
        case GlobalModeRemedy::RelaunchElevated:
            return QStringLiteral("以管理员身份重新启动");
        case GlobalModeRemedy::GrantCapability:
            return QStringLiteral("授予权限");
        case GlobalModeRemedy::None:
            break;
    }
    return {};
}

// Does not look at `allowed`, so call it for a refusal only; an allowed answer with the reason
// "root" would get the general sentence at the end.
QString globalModeRefusalText(const GlobalModeAccess& access) {
    const QString& reason = access.reason;
    if (reason == QLatin1String("notElevated")) {
        return QStringLiteral(
            "全局模式需要管理员权限：当前以普通用户身份运行，代理内核无法创建虚拟网卡。"
            "请点击“以管理员身份重新启动”，或改用智能代理。");
    }
    if (reason == QLatin1String("noCapability")) {
        return QStringLiteral(
            "全局模式需要网络管理权限：代理内核没有 cap_net_admin 权限，无法创建虚拟网卡。"
            "请点击“授予权限”，或改用智能代理。");
    }
    if (reason == QLatin1String("noNewPrivileges")) {
        return QStringLiteral(
            "全局模式在当前沙盒中不可用：沙盒禁止提升权限，代理内核的网络管理权限不会生效。"
            "请改用智能代理，或在沙盒外运行本程序。");
    }
    if (reason == QLatin1String("nosuidMount")) {
        return QStringLiteral(
            "全局模式不可用：代理内核所在的分区以 nosuid 方式挂载，网络管理权限不会生效。"
            "请把程序安装到普通位置，或改用智能代理。");
    }
    if (reason == QLatin1String("coreMissing")) {
        return QStringLiteral("全局模式不可用：代理内核缺失，请重新安装最新版本。");
    }
    // For a reason not listed above, including an empty one. A platform other than "windows" gets
    // the capability wording.
    return isWindows(access)
               ? QStringLiteral(
                     "全局模式需要管理员权限，请以管理员身份运行本程序，或改用智能代理。")
               : QStringLiteral("全局模式需要网络管理权限，请为代理内核授予权限，或改用智能代理。");
}

QString grantCommandText(const QString& elevator, const QString& corePath) {
    // The + needs at least one character, so an empty path does not match and is written as '' to
    // remain one argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%=-]+$"));
    QString path = corePath;
    // A path with a space, /opt/my app/core, becomes '/opt/my app/core', and /opt/it's becomes
    // '/opt/it'\''s'.
    if (!plain.match(path).hasMatch()) {
        // Single quotes keep everything as it is; a quote inside ends, escapes and reopens them.
        path = QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
               QLatin1Char('\'');
    }
    // The elevator is inserted without quoting, so it has to be a plain command word such as sudo.
    return elevator + QStringLiteral(" setcap cap_net_admin+ep ") + path;
}

std::optional<QString> globalModeGrantText(const GlobalModeGrant& grant) {
    const QString& outcome = grant.outcome;
    // "granted" alone is not enough: the access reported with it must also be allowed, otherwise
    // the texts below explain what still stands in the way.
    if (outcome == QLatin1String("relaunched") ||
        (outcome == QLatin1String("granted") && grant.access.allowed)) {
        return std::nullopt;
    }
    const bool windows = isWindows(grant.access);
    // Blank detail leaves no empty brackets behind; a detail D becomes "（D）" and fills the %1 of
    // the failure sentences.
    const QString detail =
        grant.detail.trimmed().isEmpty() ? QString() : QStringLiteral("（%1）").arg(grant.detail);
    // This branch returns in every case, so the setcap command below is never shown on Windows.
    if (windows) {
        if (outcome == QLatin1String("declined")) {
            return QStringLiteral(
                "已取消管理员授权，程序仍以普通权限运行。可再次点击“以管理员身份重新启动”，"
                "或改用智能代理。");
        }
        return QStringLiteral(
                   "未能以管理员身份重新启动%1。请右键点击程序选择“以管理员身份运行”，"
                   "或改用智能代理。")
            .arg(detail);
    }
    // For example, "granted" with the reason "nosuidMount" gets the refusal text, as running
    // setcap again would change nothing. "granted" with "noCapability" passes by and ends in the
    // failure text with the command.
    if (grant.access.reason != QLatin1String("noCapability") && !grant.access.allowed &&
        outcome == QLatin1String("granted")) {
        // The right is on the core now, but the kernel will not honour it here.
        return globalModeRefusalText(grant.access);
    }
    if (outcome == QLatin1String("declined")) {
        return QStringLiteral("未获得授权，权限没有改变。也可以在终端中运行以下命令后再连接：\n") +
               grantCommandText(QStringLiteral("pkexec"), grant.access.corePath);
    }
    // pkexec is what was lacking, so the command offered here uses sudo.
    if (outcome == QLatin1String("unavailable")) {
        return QStringLiteral(
                   "无法弹出系统授权窗口（缺少 pkexec "
                   "或认证代理）。请在终端中运行以下命令后再连接：\n") +
               grantCommandText(QStringLiteral("sudo"), grant.access.corePath);
    }
    // Also takes outcomes not named above. The detail is filled in before the command is appended,
    // so a %1 inside the path stays as it is.
    return QStringLiteral("授予权限失败%1。请在终端中运行以下命令后再连接：\n").arg(detail) +
           grantCommandText(QStringLiteral("sudo"), grant.access.corePath);
}

QString globalModeRelaunchingText() {
    return QStringLiteral("正在以管理员身份重新启动...");
}

// `checked` separates "not asked yet" from "asked, but no answer"; while it is false, `access` is
// ignored.
QString globalModeStatusText(const std::optional<GlobalModeAccess>& access, bool checked) {
    if (!checked) {
        return QStringLiteral("尚未检查");
    }
    if (!access) {
        return QStringLiteral("无法判断（宿主未提供）");
    }
    if (access->allowed) {
        if (access->reason == QLatin1String("elevated")) {
            return QStringLiteral("可以使用（以管理员身份运行）");
        }
        if (access->reason == QLatin1String("root")) {
            return QStringLiteral("可以使用（以 root 身份运行）");
        }
        // Any allowed reason other than "elevated" and "root" ends here, an empty one included.
        return QStringLiteral("可以使用（代理内核已有网络管理权限）");
    }
    return QStringLiteral("不可用：") + globalModeRefusalText(*access);
}

}  // namespace quorvane::core
