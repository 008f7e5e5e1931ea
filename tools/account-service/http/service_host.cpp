/*
 * Turns a store, a configuration and listen options into a running HTTP or HTTPS server. The
 * constructor picks the server type and mounts the service's routes, start binds the address and
 * moves the accept loop to a background thread, and stopping shuts down the service, then the
 * server, then joins that thread. The destructor stops too, so the thread never outlives the
 * members it uses.
 */
#include "http/service_host.h"

#include <httplib.h>

#include "http/server/guarded_server.h"

#include <stdexcept>

namespace quorvane::account_service {

ServiceHost::ServiceHost(AccountStore& store, ServiceConfig config, ListenOptions listen,
                         std::shared_ptr<NodeProber> prober)
    : _listen(std::move(listen)), _service(store, std::move(config), std::move(prober)) {
    // Neither set means plain HTTP and both set means HTTPS; one without the other is refused
    // before a server is built.
    if (_listen.certificate.has_value() != _listen.privateKey.has_value()) {
        throw std::runtime_error("HTTPS needs both a certificate and a private key");
    }
    if (_listen.certificate) {
        _server = std::make_unique<http::GuardedTlsServer>(
            _listen.certificate->c_str(), _listen.privateKey->c_str(), _listen.connection);
    } else {
        _server = std::make_unique<http::GuardedServer>(_listen.connection);
    }
    if (!_server->is_valid()) {
        throw std::runtime_error("cannot load the certificate " + _listen.certificate->string() +
                                 " with the key " + _listen.privateKey->string());
    }
    // The pool never has fewer than four workers: 1 becomes 4, while 64 stays 64. httplib takes
    // ownership of the pool the factory returns and deletes it.
    const auto threads = static_cast<std::size_t>(std::max(4, _listen.threads));
    _server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    _service.mount(*_server);
}

ServiceHost::~ServiceHost() {
    stop();
}

int ServiceHost::start() {
    if (_listen.port == 0) {
        _port = _server->bind_to_any_port(_listen.host);
    } else if (_server->bind_to_port(_listen.host, _listen.port)) {
        _port = _listen.port;
    } else {
        _port = -1;
    }
    if (_port <= 0) {
        throw std::runtime_error("cannot listen on " + _listen.host + " port " +
                                 std::to_string(_listen.port));
    }
    _thread = std::thread([this] {
        _server->listen_after_bind();
        // Releases the wait in start if the loop returns before is_running was ever seen as true.
        _finished = true;
    });
    // A stop that came before the loop runs would be lost; hand the server out only once it is
    // accepting.
    while (!_server->is_running() && !_finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return _port;
}

void ServiceHost::requestStop() {
    // The service goes first so that open streams end: each holds a worker, and the accept loop
    // returns only after its workers have finished.
    _service.shutdown();
    _server->stop();
}

void ServiceHost::stop() {
    requestStop();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void ServiceHost::wait() {
    if (_thread.joinable()) {
        _thread.join();
    }
}

std::string ServiceHost::baseUrl() const {
    const bool v6 = _listen.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + _listen.host + "]" : _listen.host;
    return std::string(secure() ? "https" : "http") + "://" + host + ":" + std::to_string(_port) +
           "/api";
}

}  // namespace quorvane::account_service
