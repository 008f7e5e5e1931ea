#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>

#include "http/server/request_parser.h"

// Serving one accepted connection: its requests are read here, under an overall deadline and
// the limits of the request parser, and only whole, checked requests reach the HTTP library.
namespace quorvane::account_service::http {

struct ConnectionLimits {
    RequestLimits request;
    // A whole request, head and body, from its first byte (from the accept for the first one,
    // so a client that connects and says nothing is let go as well).
    std::chrono::milliseconds requestTimeout{10000};
    // Waiting for the next request on a kept-alive connection.
    std::chrono::milliseconds idleTimeout{5000};
    // One write of an answer.
    std::chrono::milliseconds writeTimeout{5000};
    int maxRequestsPerConnection = 100;
};

// Hands one whole request, as a stream, to the HTTP library's own request handling.
using ProcessRequest =
    std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
                       const std::function<void(httplib::Request&)>& setup)>;

// Serves requests on the socket until it closes, a limit is reached or `running` turns false;
// then closes it. With a TLS context the handshake runs first, under the request deadline.
void serveConnection(int socket, SSL_CTX* tls, const ConnectionLimits& limits,
                     const ProcessRequest& process, const std::function<bool()>& running);

}  // namespace quorvane::account_service::http
