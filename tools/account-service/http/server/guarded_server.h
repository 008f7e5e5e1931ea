#pragma once

#include <httplib.h>

#include "http/server/connection.h"

// The HTTP library's servers with their connection handling replaced by serveConnection: the
// library still routes and writes answers, but it only ever sees whole, checked requests.
namespace quorvane::account_service::http {

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits) : _limits(limits) {}

private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits _limits;
};

class GuardedTlsServer : public httplib::SSLServer {
public:
    GuardedTlsServer(const char* certificate, const char* privateKey, ConnectionLimits limits)
        : httplib::SSLServer(certificate, privateKey), _limits(limits) {}

private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits _limits;
};

}  // namespace quorvane::account_service::http
