/*
 * Replaces the library's per-connection step with serveConnection() for plain and TLS sockets
 * alike; the two overrides differ only in the TLS context they pass, null meaning no handshake.
 */
#include "http/server/guarded_server.h"

namespace quorvane::account_service::http {

bool GuardedServer::process_and_close_socket(socket_t socket) {
    serveConnection(
        socket, nullptr, _limits,
        [this](httplib::Stream& stream, bool close, bool& closed,
               const std::function<void(httplib::Request&)>& setup) {
            return process_request(stream, close, closed, setup);
        },
        [this] { return svr_sock_ != INVALID_SOCKET; });
    // serveConnection() has already closed the socket by now, so nothing is left to release here.
    return true;
}

bool GuardedTlsServer::process_and_close_socket(socket_t socket) {
    serveConnection(
        socket, ssl_context(), _limits,
        [this](httplib::Stream& stream, bool close, bool& closed,
               const std::function<void(httplib::Request&)>& setup) {
            return process_request(stream, close, closed, setup);
        },
        [this] { return svr_sock_ != INVALID_SOCKET; });
    return true;
}

}  // namespace quorvane::account_service::http
