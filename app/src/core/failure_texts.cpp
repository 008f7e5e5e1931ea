/*
 * Turns a caught exception into two strings, a sentence for the window and a raw text for the log.
 * describeFailure() rethrows the exception and picks the pair by its type, with transportText()
 * and loginEntryText() refining two of those kinds. showFailure() does the same and also stores
 * the pair, with its site and time, in the process-wide FailureLog. The log announces each change
 * through recorded(), so a view that follows the signal can reread recent().
 */
#include "core/failure_texts.h"

#include <QAbstractSocket>

#include "core/connection_engine.h"
#include "core/errors.h"
#include "core/release_downloader.h"
#include "engine/codec/standard_message_codec.h"
#include "engine/messenger/method_channel.h"
#include "engine/platform/autostart_entry.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {

namespace {

const QString kSecureConnection = QStringLiteral(
    "无法与服务器建立安全连接，请检查系统时间是否准确，或关闭拦截网络的安全软件后重试。");
const QString kHostNotFound = QStringLiteral("找不到服务器，请检查网络连接或 DNS 设置后重试。");
const QString kUnreachable = QStringLiteral("无法连接到服务器，请检查网络后重试。");
const QString kInterrupted = QStringLiteral("与服务器的连接中断，请检查网络后重试。");
const QString kProxy = QStringLiteral("无法通过网络代理连接到服务器，请检查系统代理设置后重试。");
const QString kUnreadableAnswer = QStringLiteral("服务器的应答无法识别，请稍后重试。");
const QString kTimedOut = QStringLiteral("操作超时，请检查网络后重试。");
const QString kMalformedData =
    QStringLiteral("收到的数据格式异常，请稍后重试；如果问题持续，请更新客户端。");
const QString kBridgeBroken = QStringLiteral("客户端与连接组件通信异常，请重启应用后重试。");
const QString kBridgeMissing = QStringLiteral("连接组件没有响应，请重启应用后重试。");
const QString kUpdateFile =
    QStringLiteral("无法保存更新包，请检查磁盘空间和下载文件夹的权限后重试。");
const QString kLocalFile = QStringLiteral("无法读写本地文件，请检查磁盘空间和文件夹权限后重试。");
const QString kInstallerStart =
    QStringLiteral("无法启动安装程序，请确认安全软件没有拦截它，然后重试。");
const QString kSettingsStore = QStringLiteral("无法保存本地设置，请检查磁盘空间后重试。");
const QString kUnknown =
    QStringLiteral("发生未知错误，请重试；如果问题持续，请在“诊断信息”中查看详情。");

// Socket errors by what the user can do about them. The codes are QAbstractSocket's; -1 is an
// answer that is not HTTP at all.
QString transportText(int code) {
    // The switch runs on a plain int, since the code reaches here through TransportError and not
    // as the enum. UnknownSocketError is also -1 in Qt, so it shares the -1 case and cannot be
    // given a label of its own.
    switch (code) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return kSecureConnection;
        case QAbstractSocket::HostNotFoundError:
            return kHostNotFound;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::SocketAddressNotAvailableError:
        case QAbstractSocket::TemporaryError:
            return kUnreachable;
        case QAbstractSocket::SocketTimeoutError:
            return kTimedOut;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionClosedError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
        case QAbstractSocket::ProxyNotFoundError:
        case QAbstractSocket::ProxyProtocolError:
            return kProxy;
        case -1:
            return kUnreadableAnswer;
        default:
            // RemoteHostClosedError (1) has no case and lands here, as does a code that nobody
            // listed, so an unfamiliar error still gets a sentence.
            return kInterrupted;
    }
}

// An AutostartError alone does not choose the sentence; the site does, because the same refusal
// needs different advice when turning the entry on, off, updating it or reading it.
QString loginEntryText(FailureSite site) {
    switch (site) {
        case FailureSite::LoginEntryOn:
            return QStringLiteral(
                "无法开启开机自动启动，请检查系统是否允许本程序修改启动项后重试。");
        case FailureSite::LoginEntryOff:
            return QStringLiteral(
                "无法关闭开机自动启动，请检查系统是否允许本程序修改启动项后重试。");
        case FailureSite::LoginEntryUpdate:
            return QStringLiteral("无法更新开机自动启动项，请在设置中关闭后重新开启开机自动启动。");
        case FailureSite::LoginEntryRead:
            return QStringLiteral("请检查系统是否允许本程序读取启动项，然后重新打开此页。");
        default:
            // Reached when a login entry error is reported under Connection, UpdateCheck or
            // Update, whose sentences are not about the entry.
            return kLocalFile;
    }
}

// Reads what() as UTF-8; bytes that are not valid UTF-8 become replacement characters instead of
// failing.
QString utf8(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

QString failureSiteLabel(FailureSite site) {
    // There is no default label, so a compiler that checks enum switches can point at a site added
    // later without a name. The empty return below is for such a value.
    switch (site) {
        case FailureSite::Connection:
            return QStringLiteral("连接");
        case FailureSite::UpdateCheck:
            return QStringLiteral("检查更新");
        case FailureSite::Update:
            return QStringLiteral("更新");
        // The four login entry sites share one label, so in the log only the text and raw parts
        // tell them apart.
        case FailureSite::LoginEntryOn:
        case FailureSite::LoginEntryOff:
        case FailureSite::LoginEntryUpdate:
        case FailureSite::LoginEntryRead:
            return QStringLiteral("开机自动启动");
    }
    return {};
}

// Handlers are tried from top to bottom and the first that fits wins, so a new exception type goes
// above std::exception or it ends as an unknown error. `failure` must hold an exception:
// rethrowing a null pointer is undefined.
FailureDescription describeFailure(const std::exception_ptr& failure, FailureSite site) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        // Already the user's text; the status is what tells one refusal from another.
        const QString raw = error.statusCode()
                                ? error.message() + QStringLiteral(" (HTTP ") +
                                      QString::number(*error.statusCode()) + QLatin1Char(')')
                                : error.message();
        // A refusal with status 403 and message M is shown as M and logged as "M (HTTP 403)";
        // without a status both strings are M.
        return {error.message(), raw};
    } catch (const StateError& error) {
        return {utf8(error), utf8(error)};
    } catch (const ReleaseDownloadException& error) {
        return {error.message(), error.message()};
    } catch (const TransportError& error) {
        // Several codes share a sentence, so the number is kept in the raw text: 0
        // (ConnectionRefusedError) and 7 (NetworkError) both show kUnreachable but log
        // differently.
        return {transportText(error.code()), utf8(error) + QStringLiteral(" (socket error ") +
                                                 QString::number(error.code()) + QLatin1Char(')')};
    } catch (const TimeoutError& error) {
        return {kTimedOut, utf8(error)};
    } catch (const DecodingError& error) {
        return {kMalformedData, utf8(error)};
    } catch (const codec::CodecError& error) {
        return {kBridgeBroken, utf8(error)};
    } catch (const messenger::PlatformException& error) {
        // The message is optional; a code X without one is logged as "X: " with nothing after it.
        return {kBridgeBroken, QString::fromStdString(error.code) + QStringLiteral(": ") +
                                   QString::fromStdString(error.message.value_or(std::string()))};
    } catch (const messenger::MissingPluginException& error) {
        return {kBridgeMissing, utf8(error)};
    } catch (const NotWiredException& error) {
        return {kBridgeMissing, utf8(error)};
    } catch (const FileError& error) {
        // Only the Update site means an installer file here; a file error during UpdateCheck gets
        // the general sentence.
        return {site == FailureSite::Update ? kUpdateFile : kLocalFile, utf8(error)};
    } catch (const ProcessStartError& error) {
        return {kInstallerStart, utf8(error)};
    } catch (const platform::AutostartError& error) {
        return {loginEntryText(site), utf8(error)};
    } catch (const platform::PreferencesError& error) {
        return {kSettingsStore, utf8(error)};
    } catch (const std::exception& error) {
        return {kUnknown, utf8(error)};
    } catch (...) {
        // Such an object has no what() to read, so the log gets a fixed note instead.
        return {kUnknown, QStringLiteral("a failure that is not a std::exception")};
    }
}

FailureLog& FailureLog::shared() {
    // Built on the first call, so it does not depend on the order in which static objects start
    // up.
    static FailureLog* log = new FailureLog;  // never destroyed: failures may come during exit
    return *log;
}

void FailureLog::record(FailureSite site, const FailureDescription& description) {
    _records.prepend({DateTime::now(), site, description.text, description.raw});
    // With 20 entries held, the new one makes 21 and the oldest, at the end, is dropped.
    while (_records.size() > kCapacity) {
        _records.removeLast();
    }
    // Emitted after trimming, because directly connected slots run inside this call and read the
    // list as it is now.
    emit recorded();
}

void FailureLog::clear() {
    _records.clear();
    // Same signal as for a new entry, so a listener must reread the list and be ready to find it
    // empty.
    emit recorded();
}

// Each call adds an entry, so call it once per failure and reuse the returned sentence;
// describeFailure() gives the text again without logging it twice.
QString showFailure(const std::exception_ptr& failure, FailureSite site) {
    const FailureDescription description = describeFailure(failure, site);
    FailureLog::shared().record(site, description);
    return description.text;
}

}  // namespace quorvane::core
