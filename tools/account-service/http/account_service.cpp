/*
 * Prepares the HTTP side of the account service: it hashes the published installers at
 * construction, then sets server-wide limits, error answers and logging before adding the routes.
 * Handlers work on the shared store and identify users by bearer token. A stop flag guarded by a
 * mutex lets shutdown() wake the threads that sleep in waitUntil(), so they need not sit out their
 * delay.
 */
#include "http/account_service.h"

#include <cstdio>

#include "http/request_input.h"
#include "http/service_http.h"
#include "http/status_texts.h"
#include "support/digests.h"

namespace quorvane::account_service {

namespace {

// Upper limit for request bodies, 65,536 bytes; it does not restrict the size of answers such as
// the installer download.
constexpr std::size_t kMaxBody = 64 * 1024;

}  // namespace

AccountService::AccountService(AccountStore& store, ServiceConfig config,
                               std::shared_ptr<NodeProber> prober)
    : _store(store), _config(std::move(config)), _prober(std::move(prober)) {
    // Size and SHA-256 are computed once, at startup, and describe the file as it was then. A file
    // replaced while the service runs would no longer match them.
    for (const auto& [platform, file] : _config.artifacts) {
        const FileDigest digest = digestFile(file);
        ReleaseArtifact artifact;
        artifact.file = file;
        artifact.name = file.filename().string();
        artifact.size = digest.size;
        artifact.sha256 = digest.sha256;
        artifact.verifiedAt = _store.now();
        _artifacts.emplace(platform, std::move(artifact));
    }
}

AccountService::~AccountService() {
    shutdown();
}

void AccountService::shutdown() {
    {
        std::lock_guard lock(_streamMutex);
        // Set under the mutex so that a waiter cannot test the flag, miss the notification and
        // then sleep until its deadline. Calling this again, as the destructor may, changes
        // nothing.
        _stopping = true;
    }
    _streamWake.notify_all();
}

// Returns true when the deadline passed and the caller may go on, false when the service is
// stopping. The predicate filters out spurious wake-ups, and a call made after shutdown() returns
// false at once.
bool AccountService::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_streamMutex);
    _streamWake.wait_until(lock, deadline, [this] { return _stopping; });
    return !_stopping;
}

User AccountService::authenticate(const httplib::Request& request) {
    return _store.authenticate(input::bearerToken(request));
}

void AccountService::mount(httplib::Server& server) {
    server.set_payload_max_length(kMaxBody);
    // The library's own Range handling mishandles ranges past the end of a body. Only the
    // installer download honours ranges, and it reads the header itself.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every error answer carries a message, also those the library makes on its own.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // A handler's own error text is left alone. The length is tested too, because a body
            // delivered by a content provider leaves body empty.
            if (!response.body.empty() || response.content_length_ > 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            http::sendError(response, response.status, http::defaultMessage(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The exception is dropped and the client gets the general 500 message, so internal error text
    // does not leave the service.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            http::sendError(response, 500, http::defaultMessage(500));
        });
    if (_config.logRequests) {
        // Paths only: queries and headers may carry tokens.
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.path.c_str(),
                         response.status);
        });
    }
    // Answers without authentication or store access, so it shows that the server responds, not
    // that the database works.
    server.Get("/api/health", http::guarded([](const httplib::Request&, httplib::Response& res) {
                   http::sendJson(res, 200, Json{{"status", "ok"}});
               }));
    mountAccounts(server);
    mountNodes(server);
    mountContent(server);
}

}  // namespace quorvane::account_service
