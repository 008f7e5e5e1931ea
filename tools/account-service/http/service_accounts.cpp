// Routes for accounts, sign-in, the subscription, the trial and devices.

#include <algorithm>

#include "http/account_service.h"
#include "http/request_input.h"
#include "http/service_http.h"
#include "support/text.h"

namespace quorvane::account_service {

namespace {

// Compared with a count of code points at sign-up, so eight characters of three bytes each count
// as 8, not 24.
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 128;

std::string devicePlatform(const Json& body) {
    std::string platform = input::requiredText(body, "devicePlatform", {.maxLength = 32});
    // Checked before lower-casing, so the folding below only meets the characters the message
    // names.
    if (!input::isIdentifier(platform, 32)) {
        throw ApiError(400, "字段 devicePlatform 只能包含字母、数字和 . _ -");
    }
    // Stored in one spelling: "Windows" and "windows" become the same platform. The unsigned char
    // parameter matters because std::tolower is undefined for negative values.
    std::transform(platform.begin(), platform.end(), platform.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return platform;
}

}  // namespace

void AccountService::mountAccounts(httplib::Server& server) {
    server.Post(
        "/api/auth/login", http::guarded([this](const auto& req, auto& res) {
            const Json body = input::objectBody(req);
            const std::string email = input::requiredText(body, "email", {.maxLength = 254});
            std::string lowered = email;
            // Sign-in folds the address itself and demands only a text of limited length, while
            // sign-up runs it through input::email().
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The password is neither trimmed nor refused for control characters, here and at
            // sign-up alike. The two calls must keep the same options, or a password accepted at
            // sign-up could fail to match at sign-in.
            const std::string password = input::requiredText(
                body, "password", {.maxLength = kMaxPassword, .trim = false, .allowControl = true});
            auto [user, tokens] = _store.logIn(lowered, password);
            // Login, sign-up and refresh answer with the same session shape, so a client can
            // handle all three in one way.
            http::sendJson(res, 200,
                           sessionJson(user, _store.subscription(user), tokens, _store.now()));
        }));

    server.Post(
        "/api/auth/signup", http::guarded([this](const auto& req, auto& res) {
            const Json body = input::objectBody(req);
            const std::string name =
                input::optionalText(body, "name", {.maxLength = 64, .allowEmpty = true})
                    .value_or("");
            const std::string email = input::email(body, "email");
            const std::string password = input::requiredText(
                body, "password", {.maxLength = kMaxPassword, .trim = false, .allowControl = true});
            // The second test refuses a password made only of blanks, such as eight spaces, which
            // would satisfy the length. Blanks around other characters are kept and count towards
            // it.
            if (codePointCount(password) < kMinPassword || trimmed(password).empty()) {
                throw ApiError(400, "密码至少需要 8 个字符。");
            }
            auto [user, tokens] = _store.signUp(email, name, password);
            http::sendJson(res, 201,
                           sessionJson(user, _store.subscription(user), tokens, _store.now()));
        }));

    server.Post(
        "/api/auth/refresh", http::guarded([this](const auto& req, auto& res) {
            const Json body = input::objectBody(req);
            const std::string token = input::requiredText(body, "refreshToken", {.maxLength = 512});
            auto [user, tokens] = _store.refresh(token);
            // The reply carries the tokens that refresh() returned, not the one the client sent.
            http::sendJson(res, 200,
                           sessionJson(user, _store.subscription(user), tokens, _store.now()));
        }));

    server.Get("/api/me", http::guarded([this](const auto& req, auto& res) {
                   const User user = authenticate(req);
                   http::sendJson(res, 200, userJson(user, _store.subscription(user)));
               }));

    server.Get("/api/subscription", http::guarded([this](const auto& req, auto& res) {
                   const User user = authenticate(req);
                   http::sendJson(res, 200, subscriptionJson(user, _store.subscription(user)));
               }));

    server.Post("/api/trial/activate", http::guarded([this](const auto& req, auto& res) {
                    const User user = authenticate(req);
                    // Both parts of the answer come from the user and subscription returned here.
                    // The user read by authenticate() predates the activation and would show the
                    // old state.
                    auto [updated, view] = _store.activateTrial(user.id);
                    Json answer;
                    answer["subscription"] = subscriptionJson(updated, view);
                    answer["user"] = userJson(updated, view);
                    http::sendJson(res, 200, answer);
                }));

    server.Get("/api/devices", http::guarded([this](const auto& req, auto& res) {
                   const User user = authenticate(req);
                   // The header is optional: without it nothing is touched and no device in the
                   // list is marked as current.
                   std::string current = trimmed(req.get_header_value("x-device-fingerprint"));
                   if (!current.empty()) {
                       _store.touchDevice(user.id, current);
                   }
                   Json list = Json::array();
                   // Read after touchDevice(), so the list is taken once that call has finished.
                   for (const Device& device : _store.devices(user.id)) {
                       const bool isCurrent =
                           !current.empty() && !device.revokedAt && device.fingerprint == current;
                       list.push_back(deviceJson(device, isCurrent));
                   }
                   http::sendJson(res, 200, list);
               }));

    server.Post("/api/devices/register", http::guarded([this](const auto& req, auto& res) {
                    const User user = authenticate(req);
                    const Json body = input::objectBody(req);
                    const std::string name =
                        input::requiredText(body, "deviceName", {.maxLength = 64});
                    const std::string platform = devicePlatform(body);
                    // Every field is validated before the store is called, so a bad request
                    // registers nothing.
                    const std::string fingerprint = input::fingerprint(
                        input::requiredText(body, "deviceFingerprint", {.maxLength = 128}),
                        "deviceFingerprint");
                    const DeviceRegistration reg =
                        _store.registerDevice(user.id, fingerprint, name, platform);
                    Json answer;
                    // The caller is registering the device it runs on, hence the fixed true.
                    answer["device"] = deviceJson(reg.device, true);
                    answer["created"] = reg.created;
                    // 201 is kept for a device that was newly created; when the store reports
                    // created as false the answer is 200 with the same body.
                    http::sendJson(res, reg.created ? 201 : 200, answer);
                }));

    server.Post(R"(/api/devices/([^/]+)/revoke)", http::guarded([this](const auto& req, auto& res) {
                    const User user = authenticate(req);
                    // The route pattern accepts anything but a slash, so the id still needs
                    // checking. A malformed one gets 404 rather than 400, since such a device
                    // cannot exist.
                    const std::string id = req.matches[1];
                    if (!input::isIdentifier(id, 64)) {
                        throw ApiError(404, "设备不存在或不属于当前账号。");
                    }
                    // The account's id goes along with the device id, so the store can tell whose
                    // device is meant.
                    const Device device = _store.revokeDevice(user.id, id);
                    // Passing false agrees with the device list, where a revoked device is not
                    // current either.
                    http::sendJson(res, 200, Json{{"device", deviceJson(device, false)}});
                }));
}

}  // namespace quorvane::account_service
