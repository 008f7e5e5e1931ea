#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "http/account_service.h"
#include "http/server/connection.h"

namespace httplib {
class Server;
}

namespace quorvane::account_service {

struct ListenOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    // Both given: HTTPS with this certificate chain and key (PEM files).
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> privateKey;
    // Worker threads; each open announcement stream holds one.
    int threads = 64;
    // Deadlines and size limits of every request.
    http::ConnectionLimits connection;
};

// Runs the account service on a background thread until stopped.
class ServiceHost {
public:
    ServiceHost(AccountStore& store, ServiceConfig config, ListenOptions listen,
                std::shared_ptr<NodeProber> prober = std::make_shared<SimulatedNodeProber>());
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // Binds and starts serving; returns the bound port. Throws std::runtime_error when the
    // certificate cannot be loaded or the address cannot be bound.
    int start();
    // Ends open streams, stops accepting and waits for the serving thread. Idempotent.
    void stop();
    // Asks the server to stop without waiting; safe from another thread while one is in wait().
    void requestStop();
    // Blocks until the server stops.
    void wait();

    int port() const { return _port; }
    bool secure() const { return _listen.certificate.has_value(); }
    // e.g. http://127.0.0.1:43121/api
    std::string baseUrl() const;
    AccountService& service() { return _service; }

private:
    ListenOptions _listen;
    AccountService _service;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    std::atomic<bool> _finished{false};
    int _port = 0;
};

}  // namespace quorvane::account_service
