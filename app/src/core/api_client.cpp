/*
 * Turns calls to the account service into HTTP exchanges and decodes their JSON answers into model
 * types. The public methods choose a path, body or query and hand them to _requestMap,
 * _requestList or _requestDynamic; the first two sit on the third and add a check of the answer's
 * outer shape. _requestDynamic builds the URL and headers, waits for the exchange, decodes the
 * body and turns failures into exceptions, which reach the caller at its co_await. Arguments are
 * taken by value so that they live in the coroutine while it is suspended, and no member is read
 * once an exchange has started.
 */
#include "core/api_client.h"

#include <QStringDecoder>
#include <QUrl>

#include <qcoro/qcorosignal.h>
#include <quorvane/build_config.h>

#include <utility>

#include "core/api_client/exchange.h"
#include "core/api_client/texts.h"
#include "core/errors.h"

namespace quorvane::core {

namespace {

// Answers nested deeper than this are refused as malformed: nothing the service sends comes
// close, and it keeps every later walk over the value far from the stack's limit.
constexpr int kMaxJsonDepth = 256;

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Counts open brackets in one pass without recursion, so the check itself needs no stack per
// level. Looking at bytes is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or
// above and match none of the ASCII characters tested. Mismatched or unclosed brackets go
// unnoticed here and are refused by the parser.
bool nestsTooDeep(const QByteArray& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escape covers just the next byte. When a string ends in two backslashes and a
            // quote, the first backslash sets the flag, the second clears it, and the quote closes
            // the string. Losing track here would count brackets inside text as nesting.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 256th open level passes; the 257th returns at once and leaves the rest unread.
            if (++depth > kMaxJsonDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

QByteArray bearer(const AuthSession& session) {
    return "Bearer " + session.accessToken.toUtf8();
}

// A default-built Json is null and would be sent as the text null. Starting from an object makes a
// request with no fields set send {} instead.
Json object() {
    return Json::object();
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

QString ApiClient::defaultBaseUrl() {
    return QString::fromUtf8(quorvane::build::kApiBaseUrl);
}

ApiClient::ApiClient(QString baseUrl, std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds responseTimeout,
                     std::chrono::milliseconds bodyTimeout)
    : _baseUrl(std::move(baseUrl)),
      _connectTimeout(connectTimeout),
      _responseTimeout(responseTimeout),
      _bodyTimeout(bodyTimeout) {}

ApiClient::~ApiClient() = default;

// An empty body gives no value, while the text null gives a value holding JSON null.
// recommendedNode() has to test for both.
std::optional<Json> ApiClient::_decodeResponse(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    // Decoding is done for its error flag; the parser further down reads the raw bytes. The
    // byte-order mark is looked for in the raw bytes too, because a decoder without
    // ConvertInitialBom drops it from the text.
    QStringDecoder strictUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strictUtf8.decode(body);
    // A byte-order mark is a character like any other here, and no JSON text begins with it;
    // the JSON parser would skip it silently.
    if (strictUtf8.hasError() || body.startsWith(kByteOrderMark) || nestsTooDeep(body)) {
        throw ApiException(texts::kFormatFailure);
    }
    // With exceptions turned off the parser reports bad input, trailing text included, as a
    // discarded value, so callers get an ApiException and not the JSON library's own exception
    // type.
    Json value = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded()) {
        throw ApiException(texts::kFormatFailure);
    }
    return value;
}

// The one path to the network for every request made here. It returns the decoded value of a 2xx
// answer, or none for an empty body, and leaves the check of the value's shape to its callers.
QCoro::Task<std::optional<Json>> ApiClient::_requestDynamic(QString method, QString path,
                                                            std::optional<QueryParameters> query,
                                                            std::optional<AuthSession> session,
                                                            std::optional<Json> body,
                                                            HeaderMap extraHeaders) const {
    // Everything this exchange needs from the client is copied before the first suspension, so
    // the client may go away while the exchange runs.
    const detail::StepLimits limits{_connectTimeout, _responseTimeout, _bodyTimeout};

    QUrl url = detail::serviceUrl(_baseUrl, path);
    if (!url.isValid()) {
        throw ApiException(texts::kFormatFailure);
    }
    if (query) {
        QString encoded;
        // Keys and values are encoded one by one, so an '&' or '=' inside them cannot split a
        // pair: key "a b" with value "1&2" becomes a%20b=1%262. Every pair adds at least its '=',
        // so a non-empty string means a separator is due.
        for (const auto& [key, value] : *query) {
            if (!encoded.isEmpty()) {
                encoded += QLatin1Char('&');
            }
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                       QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        // The text is already percent-encoded. TolerantMode keeps its %XX sequences, where
        // DecodedMode would encode each percent sign a second time.
        url.setQuery(encoded, QUrl::TolerantMode);
    }

    HeaderMap headers{{"content-type", "application/json"}, {"accept", "application/json"}};
    if (session) {
        headers.append({"authorization", bearer(*session)});
    }
    // A later header replaces an earlier one of the same name, whatever its letter case, so extra
    // headers win over the defaults and no name is sent twice. The removal has to come before the
    // move, because it still compares against header.first.
    for (auto& header : extraHeaders) {
        headers.removeIf([&](const auto& existing) {
            return existing.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        headers.append(std::move(header));
    }
    // The check runs on the merged list, so it covers the bearer token as well as values from
    // callers. The exchange copies values unchanged into the request text, and a refused one ends
    // the call before a connection is opened.
    for (const auto& header : headers) {
        if (!detail::isSafeHeaderValue(header.second)) {
            throw ApiException(texts::kFormatFailure);
        }
    }

    std::optional<QByteArray> payload;
    if (body) {
        payload = QByteArray::fromStdString(body->dump());
    }

    // The exchange is not streamed, so it collects the whole body before it finishes. It lives in
    // this coroutine and is cancelled by its destructor on every way out, exceptions included.
    detail::HttpExchange exchange(limits, false);
    exchange.start(url, method.toLatin1(), headers, payload);
    if (!exchange.isFinished()) {
        co_await qCoro(&exchange, &detail::HttpExchange::finished);
    }

    // Answered is the one outcome that goes on; the others become exceptions. Timeouts and
    // unreachable servers get a fixed text, while Failed passes on the exchange's own reason and
    // code.
    switch (exchange.outcome()) {
        case detail::HttpExchange::Outcome::Pending:
        case detail::HttpExchange::Outcome::TimedOut:
            throw ApiException(texts::kTimedOut);
        case detail::HttpExchange::Outcome::Unreachable:
            throw ApiException(texts::kConnectionFailed);
        case detail::HttpExchange::Outcome::Failed:
            throw TransportError(exchange.errorString(), exchange.errorCode());
        case detail::HttpExchange::Outcome::TooLarge:
            throw ApiException(texts::kFormatFailure);
        case detail::HttpExchange::Outcome::Answered:
            break;
    }

    // The body is decoded before the status is looked at: an error page that is not JSON is a
    // format failure whatever its status.
    std::optional<Json> decoded = _decodeResponse(exchange.takeBody());
    // Redirects are not followed, so a 302 counts as a failure just like a 404 or a missing
    // status, which reads as 0. A 204 with an empty body succeeds and returns none.
    const int status = exchange.status().value_or(0);
    if (status < 200 || status > 299) {
        if (decoded && decoded->is_object()) {
            // The service's own message is preferred. A string is used as it is and any other
            // non-null value is shown as its JSON text; a missing or null message falls back to
            // the general text for the status.
            const auto message = decoded->find("message");
            if (message != decoded->end() && !message->is_null()) {
                throw ApiException(message->is_string()
                                       ? QString::fromStdString(message->get<std::string>())
                                       : QString::fromStdString(message->dump()),
                                   status);
            }
        }
        throw ApiException(texts::requestFailed(status), status);
    }
    co_return decoded;
}

// For endpoints that must answer with a JSON object. An empty body, null or an array is a format
// failure even with a 2xx status, so callers may use find() on the result without checking its
// type.
QCoro::Task<Json> ApiClient::_requestMap(QString method, QString path, std::optional<Json> body,
                                         std::optional<AuthSession> session) const {
    std::optional<Json> value = co_await _requestDynamic(
        std::move(method), std::move(path), std::nullopt, std::move(session), std::move(body), {});
    if (!value || !value->is_object()) {
        throw ApiException(texts::kFormatFailure);
    }
    co_return std::move(*value);
}

// The counterpart of _requestMap for arrays, used for GET requests alone. An empty array is a
// valid answer; an empty body is not.
QCoro::Task<Json> ApiClient::_requestList(QString path, std::optional<QueryParameters> query,
                                          std::optional<AuthSession> session,
                                          HeaderMap extraHeaders) const {
    std::optional<Json> value =
        co_await _requestDynamic(QStringLiteral("GET"), std::move(path), std::move(query),
                                 std::move(session), std::nullopt, std::move(extraHeaders));
    if (!value || !value->is_array()) {
        throw ApiException(texts::kFormatFailure);
    }
    co_return std::move(*value);
}

QCoro::Task<AuthSession> ApiClient::login(QString email, QString password) const {
    Json body = object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    co_return AuthSession::fromJson(co_await _requestMap(
        QStringLiteral("POST"), QStringLiteral("/auth/login"), std::move(body), std::nullopt));
}

QCoro::Task<AuthSession> ApiClient::signup(QString name, QString email, QString password) const {
    Json body = object();
    body["name"] = utf8(name);
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    co_return AuthSession::fromJson(co_await _requestMap(
        QStringLiteral("POST"), QStringLiteral("/auth/signup"), std::move(body), std::nullopt));
}

// No session is passed on, so no Authorization header is sent; the refresh token in the body is
// the credential, and the access token stays out of the request.
QCoro::Task<AuthSession> ApiClient::refreshSession(AuthSession session) const {
    Json body = object();
    body["refreshToken"] = utf8(session.refreshToken);
    co_return AuthSession::fromJson(co_await _requestMap(
        QStringLiteral("POST"), QStringLiteral("/auth/refresh"), std::move(body), std::nullopt));
}

QCoro::Task<UserProfile> ApiClient::me(AuthSession session) const {
    co_return UserProfile::fromJson(co_await _requestMap(
        QStringLiteral("GET"), QStringLiteral("/me"), std::nullopt, std::move(session)));
}

QCoro::Task<SubscriptionSummary> ApiClient::subscription(AuthSession session) const {
    co_return SubscriptionSummary::fromJson(co_await _requestMap(
        QStringLiteral("GET"), QStringLiteral("/subscription"), std::nullopt, std::move(session)));
}

QCoro::Task<QList<DeviceRecord>> ApiClient::devices(
    AuthSession session, std::optional<QString> deviceFingerprint) const {
    HeaderMap headers;
    if (deviceFingerprint) {
        const QString trimmed = deviceFingerprint->trimmed();
        if (!trimmed.isEmpty()) {
            headers.append({"x-device-fingerprint", trimmed.toUtf8()});
        }
    }
    co_return decodeList<DeviceRecord>(co_await _requestList(
        QStringLiteral("/devices"), std::nullopt, std::move(session), std::move(headers)));
}

QCoro::Task<QList<PlanRecord>> ApiClient::plans() const {
    co_return decodeList<PlanRecord>(
        co_await _requestList(QStringLiteral("/plans"), std::nullopt, std::nullopt, {}));
}

QCoro::Task<QList<NodeRecord>> ApiClient::nodes(AuthSession session, bool refresh) const {
    // Without refresh the URL gets no query at all, not refresh=false.
    std::optional<QueryParameters> query;
    if (refresh) {
        query = QueryParameters{{QStringLiteral("refresh"), QStringLiteral("true")}};
    }
    co_return decodeList<NodeRecord>(
        co_await _requestList(QStringLiteral("/nodes"), std::move(query), std::move(session), {}));
}

QCoro::Task<QList<AnnouncementRecord>> ApiClient::announcements(AuthSession session) const {
    co_return decodeList<AnnouncementRecord>(co_await _requestList(
        QStringLiteral("/announcements"), std::nullopt, std::move(session), {}));
}

// Goes to _requestDynamic directly, because _requestMap would turn the empty or null answer that
// means no recommendation into a format failure.
QCoro::Task<std::optional<AssignedNodeRecord>> ApiClient::recommendedNode(
    AuthSession session) const {
    const std::optional<Json> value =
        co_await _requestDynamic(QStringLiteral("GET"), QStringLiteral("/nodes/recommended"),
                                 std::nullopt, std::move(session), std::nullopt, {});
    if (!value || value->is_null()) {
        co_return std::nullopt;
    }
    co_return AssignedNodeRecord::fromJson(*value);
}

QCoro::Task<AssignedNodeRecord> ApiClient::assignNode(AuthSession session,
                                                      std::optional<QString> deviceFingerprint,
                                                      bool forceReassign,
                                                      std::optional<QString> nodeId,
                                                      std::optional<QString> regionCode) const {
    // Options that are not set are left out of the body instead of being sent as null, and
    // forceReassign appears only when true. An option holding an empty string is still sent. With
    // nothing set the body is {}.
    Json body = object();
    if (nodeId) {
        body["nodeId"] = utf8(*nodeId);
    }
    if (regionCode) {
        body["regionCode"] = utf8(*regionCode);
    }
    if (deviceFingerprint) {
        body["deviceFingerprint"] = utf8(*deviceFingerprint);
    }
    if (forceReassign) {
        body["forceReassign"] = true;
    }
    co_return AssignedNodeRecord::fromJson(
        co_await _requestMap(QStringLiteral("POST"), QStringLiteral("/nodes/assign"),
                             std::move(body), std::move(session)));
}

QCoro::Task<NodeConnectionProfile> ApiClient::connectProfile(
    AuthSession session, std::optional<QString> assignmentToken,
    std::optional<QString> deviceFingerprint) const {
    Json body = object();
    if (assignmentToken) {
        body["assignmentToken"] = utf8(*assignmentToken);
    }
    if (deviceFingerprint) {
        body["deviceFingerprint"] = utf8(*deviceFingerprint);
    }
    co_return NodeConnectionProfile::fromJson(
        co_await _requestMap(QStringLiteral("POST"), QStringLiteral("/nodes/connect-profile"),
                             std::move(body), std::move(session)));
}

QCoro::Task<DeviceRecord> ApiClient::registerDevice(AuthSession session, QString deviceFingerprint,
                                                    QString deviceName,
                                                    QString devicePlatform) const {
    Json body = object();
    body["deviceName"] = utf8(deviceName);
    body["devicePlatform"] = utf8(devicePlatform);
    body["deviceFingerprint"] = utf8(deviceFingerprint);
    const Json answer =
        co_await _requestMap(QStringLiteral("POST"), QStringLiteral("/devices/register"),
                             std::move(body), std::move(session));
    // Accepts both a record wrapped as {"device": {...}} and a bare record at the top level. If
    // "device" is missing or not an object, the whole answer is decoded as the record.
    const auto device = answer.find("device");
    co_return DeviceRecord::fromJson(device != answer.end() && device->is_object() ? *device
                                                                                   : answer);
}

QCoro::Task<void> ApiClient::revokeDevice(AuthSession session, QString deviceId) const {
    // The id is one path segment: encoded so that a slash, '?' or ".." in it cannot reach
    // another resource.
    const QString path = QStringLiteral("/devices/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(deviceId)) +
                         QStringLiteral("/revoke");
    // The answer's content is dropped, but it still has to be a JSON object with a 2xx status;
    // anything else throws, an empty body included.
    co_await _requestMap(QStringLiteral("POST"), path, std::nullopt, std::move(session));
}

QCoro::Task<SubscriptionSummary> ApiClient::activateTrial(AuthSession session) const {
    const Json answer =
        co_await _requestMap(QStringLiteral("POST"), QStringLiteral("/trial/activate"),
                             std::nullopt, std::move(session));
    const auto subscription = answer.find("subscription");
    // Unlike registerDevice(), there is no fallback to the top level: without a "subscription"
    // object the call throws, even though the service reported success.
    if (subscription == answer.end() || !subscription->is_object()) {
        throw DecodingError(QStringLiteral("trial answer: expected a subscription object"));
    }
    co_return SubscriptionSummary::fromJson(*subscription);
}

// Works signed in or not: without a session the request simply carries no Authorization header.
QCoro::Task<ReleaseManifest> ApiClient::releases(std::optional<AuthSession> session) const {
    co_return ReleaseManifest::fromJson(co_await _requestMap(
        QStringLiteral("GET"), QStringLiteral("/releases"), std::nullopt, std::move(session)));
}

}  // namespace quorvane::core
