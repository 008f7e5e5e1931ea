/*
 * Turns a signature report and the publisher name fixed at build time into a decision: nullopt
 * lets the installer run, a sentence refuses it. The report comes from the caller, so nothing here
 * touches a file or the system.
 */
#include "core/release_downloader/installer_signature.h"

#include <quorvane/update_publisher.h>

namespace quorvane::core {

QString expectedUpdatePublisher() {
    return QString::fromUtf8(build::kUpdatePublisher);
}

std::optional<QString> installerSignatureRefusal(const SignatureReport& report,
                                                 const QString& expectedPublisher) {
    // Tested before the verdict, so with no publisher named even Missing or Unchecked passes.
    if (expectedPublisher.isEmpty()) {
        return std::nullopt;
    }
    switch (report.verdict) {
        case SignatureVerdict::Valid:
            if (report.signer == expectedPublisher) {
                return std::nullopt;
            }
            return QStringLiteral("安装包的签名者是“") + report.signer +
                   QStringLiteral("”，不是本软件的发布者“") + expectedPublisher +
                   QStringLiteral("”，已拒绝运行。请从官方渠道重新下载。");
        case SignatureVerdict::Missing:
            return QStringLiteral(
                "安装包没有数字签名，无法确认来自本软件的发布者，已拒绝运行。请从官方渠道重新"
                "下载。");
        case SignatureVerdict::Invalid:
            return QStringLiteral(
                "安装包的数字签名无效，文件可能在签名后被改动，已拒绝运行。请重新下载。");
        case SignatureVerdict::Untrusted:
            return QStringLiteral(
                "安装包的签名证书不受系统信任（可能已过期或被吊销），已拒绝运行。请从官方渠道"
                "重新下载。");
        // Leaves the switch for the refusal below: a signature that could not be checked counts as
        // a refusal, not as a pass.
        case SignatureVerdict::Unchecked:
            break;
    }
    return QStringLiteral(
        "此系统无法检查安装包的数字签名，已拒绝运行。请从官方渠道下载并手动安装。");
}

}  // namespace quorvane::core
