#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvane::testing {

// A small web server on 127.0.0.1 for the probe to reach through the core, over plain HTTP or
// TLS with the test certificate. Pages: "/cdn-cgi/trace" (a short text), "/down" (503 with a
// body), "/empty" (204, no body).
class LocalWebServer {
public:
    enum class Scheme { http, https };

    explicit LocalWebServer(Scheme scheme);
    ~LocalWebServer();

    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    std::string url(const std::string& path) const;
    int port() const { return _port; }
    // The User-Agent of every request so far.
    std::vector<std::string> userAgents() const;

private:
    std::unique_ptr<httplib::Server> _server;
    std::string _scheme;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<std::string> _userAgents;
};

// The test certificate authority that signed the server's certificate.
std::string TestCertificateAuthorityFile();

}  // namespace quorvane::testing
