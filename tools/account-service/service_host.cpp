/*
 * Runs the account service behind an httplib server on its own thread. Construction validates the
 * TLS options and mounts the routes, so start has only to bind, launch the accept loop and wait
 * until it is accepting. requestStop signals the end without waiting, while stop also joins the
 * thread; wait joins without asking for an end.
 */
#include "service_host.h"

#include <httplib.h>

#include <stdexcept>

namespace quorvane::account_service {

ServiceHost::ServiceHost(AccountStore& store, ServiceConfig config, ListenOptions listen,
                         std::shared_ptr<NodeProber> prober)
    : listen_(std::move(listen)), service_(store, std::move(config), std::move(prober)) {
    // Comparing the two has_value results catches exactly the mixed case; with neither set the
    // server speaks plain HTTP.
    if (listen_.certificate.has_value() != listen_.privateKey.has_value()) {
        throw std::runtime_error("HTTPS needs both a certificate and a private key");
    }
    if (listen_.certificate) {
        server_ = std::make_unique<httplib::SSLServer>(listen_.certificate->c_str(),
                                                       listen_.privateKey->c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) {
        throw std::runtime_error("cannot load the certificate " + listen_.certificate->string() +
                                 " with the key " + listen_.privateKey->string());
    }
    const auto threads = static_cast<std::size_t>(std::max(4, listen_.threads));
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    service_.mount(*server_);
}

ServiceHost::~ServiceHost() {
    stop();
}

// Call it once per running thread: assigning to thread_ while it is still joinable would terminate
// the program.
int ServiceHost::start() {
    if (listen_.port == 0) {
        port_ = server_->bind_to_any_port(listen_.host);
    } else if (server_->bind_to_port(listen_.host, listen_.port)) {
        port_ = listen_.port;
    } else {
        port_ = -1;
    }
    // bind_to_any_port reports failure as -1, the value set above for a fixed port, so one check
    // covers both ways of binding.
    if (port_ <= 0) {
        throw std::runtime_error("cannot listen on " + listen_.host + " port " +
                                 std::to_string(listen_.port));
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Set after the loop has returned for whatever reason, so the polling below cannot spin
        // forever on a loop that ended at once.
        finished_ = true;
    });
    // A stop that came before the loop runs would be lost; hand the server out only once it is
    // accepting.
    while (!server_->is_running() && !finished_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port_;
}

void ServiceHost::requestStop() {
    service_.shutdown();
    server_->stop();
}

void ServiceHost::stop() {
    requestStop();
    // Not joinable when start never launched the thread or an earlier stop or wait already joined
    // it, which makes a repeated call harmless.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServiceHost::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string ServiceHost::baseUrl() const {
    // Brackets keep the colons of an IPv6 host apart from the one before the port. The port is the
    // bound one, so with a requested port of 0 the URL is useful only after start.
    const bool v6 = listen_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + listen_.host + "]" : listen_.host;
    return std::string(secure() ? "https" : "http") + "://" + host + ":" + std::to_string(port_) +
           "/api";
}

}  // namespace quorvane::account_service
