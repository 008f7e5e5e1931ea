#pragma once

// Answer helpers shared by the route files. Internal to the service.

#include <httplib.h>

#include <cstdio>
#include <exception>
#include <functional>

#include "http/json_views.h"
#include "store/database.h"
#include "support/api_error.h"

namespace quorvane::account_service::http {

inline void sendJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

inline void sendError(httplib::Response& response, int status, const std::string& message) {
    sendJson(response, status, Json{{"message", message}});
}

// Runs a route and turns every failure into a JSON answer with a message: refusals keep their
// status, anything unexpected is a 500 whose cause goes to the log, never to the client.
inline httplib::Server::Handler guarded(
    std::function<void(const httplib::Request&, httplib::Response&)> route) {
    return
        [route = std::move(route)](const httplib::Request& request, httplib::Response& response) {
            try {
                route(request, response);
            } catch (const ApiError& error) {
                sendError(response, error.status(), error.what());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "account-service: %s %s failed: %s\n", request.method.c_str(),
                             request.path.c_str(), error.what());
                sendError(response, 500, "服务器内部错误，请稍后重试。");
            }
        };
}

}  // namespace quorvane::account_service::http
