/*
 * Serves a few fixed pages on a loopback port inside the test process and notes the User-Agent of
 * the requests it gets. The constructor registers the handlers, binds the port, starts the serving
 * thread and waits for its loop; the destructor stops the loop and joins the thread. The serving
 * side and the test share the noted agents under one mutex.
 */
#include "local_web_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace quorvane::testing {

std::string TestCertificateAuthorityFile() {
    return std::string(QUORVANE_TEST_CERTS_DIR) + "/ca.pem";
}

LocalWebServer::LocalWebServer(Scheme scheme)
    : _scheme(scheme == Scheme::https ? "https" : "http") {
    if (scheme == Scheme::https) {
        const std::string certs = QUORVANE_TEST_CERTS_DIR;
        _server = std::make_unique<httplib::SSLServer>((certs + "/server.pem").c_str(),
                                                       (certs + "/server-key.pem").c_str());
    } else {
        _server = std::make_unique<httplib::Server>();
    }
    // A TLS server whose certificate or key cannot be loaded is invalid, so a wrong path shows
    // here and not later as a failed handshake.
    if (!_server->is_valid()) {
        throw std::runtime_error("the test web server cannot be set up");
    }
    // This runs before a page is looked up, so requests for unknown paths are noted too. Unhandled
    // lets the normal routing go on.
    _server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(_mutex);
        _userAgents.push_back(request.get_header_value("User-Agent"));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    _server->Get("/cdn-cgi/trace", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("fl=1\nh=127.0.0.1\nip=127.0.0.1\nvisit_scheme=https\n", "text/plain");
    });
    _server->Get("/down", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_content("service unavailable\n", "text/plain");
    });
    _server->Get("/empty", [](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
    });
    // Listening before the thread starts, so a request never finds the port closed.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        throw std::runtime_error("the test web server cannot listen");
    }
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() is lost on a server whose loop has not begun, so the loop must be up first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

LocalWebServer::~LocalWebServer() {
    // stop() makes listen_after_bind return; joining first would wait forever.
    _server->stop();
    _thread.join();
}

std::string LocalWebServer::url(const std::string& path) const {
    return _scheme + "://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> LocalWebServer::userAgents() const {
    std::lock_guard lock(_mutex);
    // The copy is made while the lock is held, so the caller can read it while requests still
    // arrive.
    return _userAgents;
}

}  // namespace quorvane::testing
