// Every kind of failure the client can meet, with the sentence the user reads and the raw text
// the failure log keeps.
#include <gtest/gtest.h>

#include <QAbstractSocket>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/async/join.h"
#include "core/async/operation.h"
#include "core/connection_engine.h"
#include "core/errors.h"
#include "core/failure_texts.h"
#include "core/release_downloader.h"
#include "engine/codec/standard_message_codec.h"
#include "engine/messenger/method_channel.h"
#include "engine/platform/autostart_entry.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {
namespace {

// Shared by a failed handshake and a failure inside the TLS library, because the user can try the
// same things against both.
const QString kSecure = QStringLiteral(
    "无法与服务器建立安全连接，请检查系统时间是否准确，或关闭拦截网络的安全软件后重试。");
// Covers a refused connection and a network that is down. A name that cannot be resolved has a
// sentence of its own, which mentions DNS.
const QString kUnreachable = QStringLiteral("无法连接到服务器，请检查网络后重试。");
// Three kinds of failure lead here: a timeout of the socket, a TimeoutError and a group of calls
// that did not finish together.
const QString kTimedOut = QStringLiteral("操作超时，请检查网络后重试。");
// For a host that answers, but with an error or with bytes the codec cannot read. No answer at all
// is the next text.
const QString kBridgeBroken = QStringLiteral("客户端与连接组件通信异常，请重启应用后重试。");
const QString kBridgeMissing = QStringLiteral("连接组件没有响应，请重启应用后重试。");
// The last resort, for exceptions without a rule of their own and for thrown values that are no
// exceptions. It sends the user to the diagnostics, where the raw text can be found.
const QString kUnknown =
    QStringLiteral("发生未知错误，请重试；如果问题持续，请在“诊断信息”中查看详情。");

// One row of the table: a way to raise a failure, the place it is met, and the two texts expected
// from it. The failure is stored as a function and not as an object, since the rows throw
// unrelated types, one of them a plain int.
struct FailureCase {
    // Ends up in the name of the generated test, so it has to be unique in the table and made of
    // letters, digits and underscores.
    std::string name;
    std::function<void()> raise;
    // Part of the input and not just a label: the same FileError reads as a failed save of the
    // update package at Update and as a general file problem at Connection.
    FailureSite site;
    QString shown;
    // What the log keeps for diagnosis. It is the exception's own text, in some rows with a code
    // added, and is not meant for the user.
    QString raw;
};

// GoogleTest finds this overload through the namespace of the argument and prints the row's name
// when a test fails. Without it the message would show the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Makes a function that throws an Error built from the given arguments. The error type is named by
// the caller and the argument types are deduced.
template <typename Error, typename... Args>
std::function<void()> raising(Args... args) {
    // Captures by copy, because the function runs long after raising() has returned and its
    // parameters are gone.
    return [=] { throw Error(args...); };
}

// Throws and catches on the spot, so the test gets the failure in the form the client handles, an
// exception pointer. It catches everything, since one row throws an int. A row that throws nothing
// gives an empty pointer, which the test refuses at once.
std::exception_ptr failureOf(const FailureCase& c) {
    try {
        c.raise();
    } catch (...) {
        // The returned pointer keeps the exception alive after this handler has ended.
        return std::current_exception();
    }
    return {};
}

class FailureTextTest : public ::testing::TestWithParam<FailureCase> {};

// Each row is checked along two ways: describeFailure() gives the two texts, and showFailure()
// returns the same sentence to the caller and puts a record in the log. Both must agree with the
// row.
TEST_P(FailureTextTest, ShowsWhatToDoAndKeepsTheRawText) {
    const FailureCase& c = GetParam();
    const std::exception_ptr failure = failureOf(c);
    ASSERT_TRUE(failure);

    const FailureDescription description = describeFailure(failure, c.site);
    EXPECT_EQ(description.text, c.shown);
    EXPECT_EQ(description.raw, c.raw);

    // Shown, it is logged with its place, newest first.
    FailureLog::shared().clear();
    // The log was emptied just before, so the single record found afterwards is the one this call
    // made.
    EXPECT_EQ(showFailure(failure, c.site), c.shown);
    ASSERT_EQ(FailureLog::shared().recent().size(), 1);
    const FailureRecord record = FailureLog::shared().recent().front();
    // The site is stored along with the texts, so a reader of the log can tell where the failure
    // was met.
    EXPECT_EQ(record.site, c.site);
    EXPECT_EQ(record.text, c.shown);
    EXPECT_EQ(record.raw, c.raw);
}

using QAS = QAbstractSocket;

// The raw text may carry a code: status 404 gives "User not found (HTTP 404)", while the same type
// raised without a status adds nothing. A TransportError appends its socket error, so a refused
// connection ends in "(socket error 0)" and an answer that is not HTTP in "(socket error -1)";
// zero is a real error here and has to be printed. The four login entry rows throw one type and
// differ in the site, which alone chooses the sentence. A new kind of failure needs a row here.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailureTextTest,
    ::testing::Values(
        // Texts that are already the user's stay exactly as they are.
        FailureCase{"service_message", raising<ApiException>(QStringLiteral("User not found"), 404),
                    FailureSite::Connection, "User not found", "User not found (HTTP 404)"},
        FailureCase{"client_text_of_the_service_client",
                    raising<ApiException>(QStringLiteral("网络连接失败，请检查网络后重试。")),
                    FailureSite::UpdateCheck, "网络连接失败，请检查网络后重试。",
                    "网络连接失败，请检查网络后重试。"},
        FailureCase{"engine_state",
                    raising<StateError>(QStringLiteral("需要先完成系统 VPN 权限授权。")),
                    FailureSite::Connection, "Bad state: 需要先完成系统 VPN 权限授权。",
                    "Bad state: 需要先完成系统 VPN 权限授权。"},
        FailureCase{"owner_gone_is_a_state_failure", [] { throw async::OwnerGone(); },
                    FailureSite::Connection, "Bad state: The controller is no longer in use.",
                    "Bad state: The controller is no longer in use."},
        FailureCase{"downloader_message",
                    raising<ReleaseDownloadException>(QStringLiteral("下载失败（404）")),
                    FailureSite::Update, "下载失败（404）", "下载失败（404）"},
        // Network failures by what the user can do.
        FailureCase{
            "tls_handshake",
            raising<TransportError>(QStringLiteral("The issuer certificate could not be found"),
                                    int(QAS::SslHandshakeFailedError)),
            FailureSite::Connection, kSecure,
            "The issuer certificate could not be found (socket error 13)"},
        FailureCase{"tls_internal",
                    raising<TransportError>(QStringLiteral("TLS initialization failed"),
                                            int(QAS::SslInternalError)),
                    FailureSite::Update, kSecure, "TLS initialization failed (socket error 20)"},
        FailureCase{
            "name_not_resolved",
            raising<TransportError>(QStringLiteral("Host not found"), int(QAS::HostNotFoundError)),
            FailureSite::Update, "找不到服务器，请检查网络连接或 DNS 设置后重试。",
            "Host not found (socket error 2)"},
        FailureCase{"refused",
                    raising<TransportError>(QStringLiteral("Connection refused"),
                                            int(QAS::ConnectionRefusedError)),
                    FailureSite::Update, kUnreachable, "Connection refused (socket error 0)"},
        FailureCase{
            "network_down",
            raising<TransportError>(QStringLiteral("Network unreachable"), int(QAS::NetworkError)),
            FailureSite::Connection, kUnreachable, "Network unreachable (socket error 7)"},
        FailureCase{"closed_mid_answer",
                    raising<TransportError>(
                        QStringLiteral("the connection closed in the middle of the answer"),
                        int(QAS::RemoteHostClosedError)),
                    FailureSite::Update, "与服务器的连接中断，请检查网络后重试。",
                    "the connection closed in the middle of the answer (socket error 1)"},
        FailureCase{"proxy",
                    raising<TransportError>(QStringLiteral("Proxy requires authentication"),
                                            int(QAS::ProxyAuthenticationRequiredError)),
                    FailureSite::Connection,
                    "无法通过网络代理连接到服务器，请检查系统代理设置后重试。",
                    "Proxy requires authentication (socket error 12)"},
        FailureCase{
            "not_http",
            raising<TransportError>(QStringLiteral("the answer is not well-formed HTTP"), -1),
            FailureSite::Update, "服务器的应答无法识别，请稍后重试。",
            "the answer is not well-formed HTTP (socket error -1)"},
        FailureCase{"socket_timeout",
                    raising<TransportError>(QStringLiteral("Socket operation timed out"),
                                            int(QAS::SocketTimeoutError)),
                    FailureSite::Update, kTimedOut, "Socket operation timed out (socket error 5)"},
        FailureCase{"timeout", raising<TimeoutError>(QStringLiteral("the body went silent")),
                    FailureSite::Update, kTimedOut, "the body went silent"},
        FailureCase{"group_timeout", [] { throw async::GroupTimedOut(); }, FailureSite::Connection,
                    kTimedOut, "The calls did not finish in time"},
        // What comes back from the host and the service in a shape we cannot read.
        FailureCase{
            "malformed_reply",
            raising<DecodingError>(QStringLiteral("tunnel reply to status: expected a map")),
            FailureSite::Connection, "收到的数据格式异常，请稍后重试；如果问题持续，请更新客户端。",
            "tunnel reply to status: expected a map"},
        FailureCase{"codec", raising<codec::CodecError>("truncated buffer"),
                    FailureSite::Connection, kBridgeBroken, "truncated buffer"},
        FailureCase{"host_error_reply",
                    [] {
                        // The raw text joins code and message as "HANDLER_FAILED: bad_alloc"; the
                        // empty details value adds nothing to it.
                        throw messenger::PlatformException("HANDLER_FAILED", "bad_alloc",
                                                           codec::EncodableValue());
                    },
                    FailureSite::Connection, kBridgeBroken, "HANDLER_FAILED: bad_alloc"},
        FailureCase{"no_handler",
                    raising<messenger::MissingPluginException>("No implementation found"),
                    FailureSite::Connection, kBridgeMissing,
                    "MissingPluginException(No implementation found)"},
        FailureCase{"host_without_tunnels", [] { throw NotWiredException(); },
                    FailureSite::Connection, kBridgeMissing,
                    QString::fromUtf8(NotWiredException().what())},
        // Files and processes.
        FailureCase{"update_file", raising<FileError>("No space left on device"),
                    FailureSite::Update, "无法保存更新包，请检查磁盘空间和下载文件夹的权限后重试。",
                    "No space left on device"},
        FailureCase{"other_file", raising<FileError>("Permission denied"), FailureSite::Connection,
                    "无法读写本地文件，请检查磁盘空间和文件夹权限后重试。", "Permission denied"},
        FailureCase{"installer_start", raising<ProcessStartError>("No such file or directory"),
                    FailureSite::Update, "无法启动安装程序，请确认安全软件没有拦截它，然后重试。",
                    "No such file or directory"},
        FailureCase{"settings_store", raising<platform::PreferencesError>("disk full"),
                    FailureSite::Connection, "无法保存本地设置，请检查磁盘空间后重试。",
                    "disk full"},
        // The login entry, by what was asked of it.
        FailureCase{"login_entry_on", raising<platform::AutostartError>("(error 5)"),
                    FailureSite::LoginEntryOn,
                    "无法开启开机自动启动，请检查系统是否允许本程序修改启动项后重试。",
                    "(error 5)"},
        FailureCase{"login_entry_off", raising<platform::AutostartError>("Permission denied"),
                    FailureSite::LoginEntryOff,
                    "无法关闭开机自动启动，请检查系统是否允许本程序修改启动项后重试。",
                    "Permission denied"},
        FailureCase{"login_entry_update", raising<platform::AutostartError>("Permission denied"),
                    FailureSite::LoginEntryUpdate,
                    "无法更新开机自动启动项，请在设置中关闭后重新开启开机自动启动。",
                    "Permission denied"},
        FailureCase{"login_entry_read", raising<platform::AutostartError>("(error 5)"),
                    FailureSite::LoginEntryRead,
                    "请检查系统是否允许本程序读取启动项，然后重新打开此页。", "(error 5)"},
        // Anything else still says what to do.
        FailureCase{"other_exception", raising<std::logic_error>("vector::_M_range_check"),
                    FailureSite::Connection, kUnknown, "vector::_M_range_check"},
        FailureCase{"not_an_exception", [] { throw 42; }, FailureSite::Update, kUnknown,
                    "a failure that is not a std::exception"}),
    [](const auto& info) { return info.param.name; });

// The log is bounded and newest first. With a capacity of, say, 50, the loop records 0 to 54: the
// five oldest, 0 to 4, drop out, 54 is at the front and 5 at the back.
TEST(FailureLogTest, KeepsTheNewestFailuresOnly) {
    // Earlier tests leave records in the shared log, so it is emptied before counting.
    FailureLog::shared().clear();
    int notices = 0;
    const auto connection =
        QObject::connect(&FailureLog::shared(), &FailureLog::recorded, [&notices] { ++notices; });
    // Each failure carries its own number as text, so the two ends of the list show which ones
    // were kept.
    for (int i = 0; i < FailureLog::kCapacity + 5; ++i) {
        (void)showFailure(std::make_exception_ptr(FileError(std::to_string(i))),
                          FailureSite::Update);
    }
    // The log outlives this test, but the connected function refers to a local counter. Left
    // connected, the next recorded failure would write to a variable that is gone.
    QObject::disconnect(connection);
    const QList<FailureRecord> recent = FailureLog::shared().recent();
    // Asserted and not just expected, because front() and back() below must not be called on an
    // empty list.
    ASSERT_EQ(recent.size(), FailureLog::kCapacity);
    EXPECT_EQ(recent.front().raw, QString::number(FailureLog::kCapacity + 4));
    EXPECT_EQ(recent.back().raw, QStringLiteral("5"));
    // The signal is sent for each failure, including those recorded when the log was already full,
    // so the count exceeds the size of the list by five.
    EXPECT_EQ(notices, FailureLog::kCapacity + 5);
    // Leaves nothing behind for tests that run later in the same process.
    FailureLog::shared().clear();
}

}  // namespace
}  // namespace quorvane::core
