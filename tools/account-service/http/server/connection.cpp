/*
 * Serves one accepted socket from its first byte to its closing, in plain text or through TLS.
 * serveConnection makes the socket non-blocking, runs the handshake if needed and hands a
 * Transport to serveRequests, which reads and parses one request after another. A finished request
 * is given to the process callback as a ForwardedStream, whose reads come from memory and whose
 * writes go to the socket. Waiting is left to waitFor, which applies the deadlines and asks
 * whether to go on.
 */
#include "http/server/connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>

#include "http/status_texts.h"

namespace quorvane::account_service::http {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// Waits are cut into slices so a stopping server is noticed while a client stays silent.
constexpr std::chrono::milliseconds kStopCheck{100};

// Failed also covers a peer that closed in an orderly way, as Transport::read reports it.
enum class Wait { Ready, TimedOut, Stopped, Failed };

// Polls in slices: with 250 ms left it waits up to 100, 100 and then about 50 ms, asking `running`
// before each. A stop takes precedence over an expired deadline, and an expired deadline returns
// without polling, even if data is there.
Wait waitFor(int fd, short events, Deadline deadline, const std::function<bool()>& running) {
    while (true) {
        if (!running()) {
            return Wait::Stopped;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()));
        if (ready > 0) {
            return Wait::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            return Wait::Failed;
        }
    }
}

// The connection's bytes, plain or through TLS, on a non-blocking socket.
class Transport {
public:
    Transport(int fd, SSL* ssl, std::function<bool()> running)
        : _fd(fd), _ssl(ssl), _running(std::move(running)) {}
    // SSL_shutdown sends a closing notice through the socket, so the descriptor must still be open
    // here. Transport owns the SSL object but not the descriptor, which serveConnection closes
    // afterwards.
    ~Transport() {
        if (_ssl != nullptr) {
            SSL_shutdown(_ssl);
            SSL_free(_ssl);
        }
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    int fd() const { return _fd; }

    bool handshake(Deadline deadline) {
        while (true) {
            // SSL_get_error also looks at this thread's error queue, so an old entry left there
            // could make a mere wait look like a failure.
            ERR_clear_error();
            const int result = SSL_accept(_ssl);
            if (result == 1) {
                return true;
            }
            if (!waitForTls(SSL_get_error(_ssl, result), deadline)) {
                return false;
            }
        }
    }

    // Bytes read (> 0), or 0 when the peer closed, the deadline passed, or the server stops.
    std::ptrdiff_t read(char* data, std::size_t size, Deadline deadline, Wait& why) {
        while (true) {
            if (_ssl != nullptr) {
                ERR_clear_error();
                const int got = SSL_read(_ssl, data, static_cast<int>(size));
                if (got > 0) {
                    return got;
                }
                const int error = SSL_get_error(_ssl, got);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    why = Wait::Failed;
                    return 0;
                }
                // TLS may have to write before it can read on, so the wait follows what the
                // library asked for, not the direction of the call.
                why = waitFor(_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                              _running);
            } else {
                const auto got = ::recv(_fd, data, size, 0);
                if (got > 0) {
                    return got;
                }
                // Zero means the peer closed its side; it is tested before errno, which recv sets
                // only on failure.
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    why = Wait::Failed;
                    return 0;
                }
                why = waitFor(_fd, POLLIN, deadline, _running);
            }
            if (why != Wait::Ready) {
                return 0;
            }
        }
    }

    // Returns true only when all bytes were handed to the socket; after false a part may already
    // be sent, so the connection cannot carry another answer. The deadline and the stop signal are
    // consulted only after a pass that sent nothing.
    bool writeAll(const char* data, std::size_t size, Deadline deadline) {
        while (size > 0) {
            std::ptrdiff_t sent = 0;
            short waitOn = POLLOUT;
            if (_ssl != nullptr) {
                ERR_clear_error();
                // The length is an int, hence the cap of 1 << 30 bytes per call. After a wait the
                // loop repeats the call with the same pointer and length, as OpenSSL by default
                // requires of a retried write.
                const int result =
                    SSL_write(_ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
                if (result <= 0) {
                    const int error = SSL_get_error(_ssl, result);
                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                        return false;
                    }
                    waitOn = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                }
                sent = std::max(result, 0);
            } else {
                // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
                // SIGPIPE, which ends the process by default.
                sent = ::send(_fd, data, size, MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        return false;
                    }
                    sent = 0;
                }
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
            if (size > 0 && sent == 0 && waitFor(_fd, waitOn, deadline, _running) != Wait::Ready) {
                return false;
            }
        }
        return true;
    }

    // The peer has hung up (or reset). Checked without waiting, so an open event stream can let
    // its slot go as soon as its client leaves.
    bool peerGone() const {
        pollfd p{_fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        if (::poll(&p, 1, 0) <= 0) {
            return false;
        }
        if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return true;
        }
        char byte = 0;
        // Readable without a hang-up flag may just be the client's next request; peeking leaves
        // that byte in place, and only a result of 0 means the end.
        return ::recv(_fd, &byte, 1, MSG_PEEK) == 0;
    }

private:
    bool waitForTls(int error, Deadline deadline) {
        if (error == SSL_ERROR_WANT_READ) {
            return waitFor(_fd, POLLIN, deadline, _running) == Wait::Ready;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            return waitFor(_fd, POLLOUT, deadline, _running) == Wait::Ready;
        }
        return false;
    }

    int _fd;
    SSL* _ssl;
    std::function<bool()> _running;
};

// One checked request as the library reads it, and the connection it answers on.
class ForwardedStream : public httplib::Stream {
public:
    ForwardedStream(Transport& transport, std::string request,
                    std::chrono::milliseconds writeTimeout)
        : _transport(transport), _request(std::move(request)), _writeTimeout(writeTimeout) {}

    bool is_readable() const override { return _offset < _request.size(); }
    bool is_writable() const override {
        // The constant true leaves the stop signal out of this wait; the timeout alone bounds it.
        return !_transport.peerGone() &&
               waitFor(_transport.fd(), POLLOUT, SteadyClock::now() + _writeTimeout,
                       [] { return true; }) == Wait::Ready;
    }
    ssize_t read(char* ptr, size_t size) override {
        // Once the request is used up this gives 0, the end of input, so the library cannot read
        // on into the next request on the connection.
        const std::size_t take = std::min(size, _request.size() - _offset);
        std::copy_n(_request.data() + _offset, take, ptr);
        _offset += take;
        return static_cast<ssize_t>(take);
    }
    ssize_t write(const char* ptr, size_t size) override {
        // Each write gets the full timeout anew, so a long response is not bound by one overall
        // deadline.
        if (!_transport.writeAll(ptr, size, SteadyClock::now() + _writeTimeout)) {
            return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return _transport.fd(); }

private:
    template <class Lookup>
    void address(Lookup lookup, std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (lookup(_transport.fd(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            return;
        }
        std::array<char, NI_MAXHOST> host{};
        if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host.data(), host.size(),
                        nullptr, 0, NI_NUMERICHOST) == 0) {
            ip = host.data();
        }
        port = ntohs(storage.ss_family == AF_INET6
                         ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }

    Transport& _transport;
    std::string _request;
    std::size_t _offset = 0;
    std::chrono::milliseconds _writeTimeout;
};

// After a refusal the client may still be sending; reading what it sends for a moment lets the
// answer reach it instead of being wiped out by a reset of the closed socket.
void drain(Transport& transport) {
    ::shutdown(transport.fd(), SHUT_WR);
    // One second and 4 MiB bound the drain, whichever is reached first. It reads the raw socket
    // even under TLS, since the bytes are thrown away.
    const Deadline until = SteadyClock::now() + std::chrono::seconds(1);
    std::array<char, 16 * 1024> sink{};
    for (std::size_t total = 0; total < 4 * 1024 * 1024;) {
        if (waitFor(transport.fd(), POLLIN, until, [] { return true; }) != Wait::Ready) {
            return;
        }
        const auto got = ::recv(transport.fd(), sink.data(), sink.size(), 0);
        if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
            return;
        }
        total += static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0));
    }
}

// Written by hand because a request that failed or never finished parsing does not reach the
// library. The answer says the connection closes, so callers must return afterwards.
void refuse(Transport& transport, int status, std::chrono::milliseconds writeTimeout) {
    const std::string body = nlohmann::json{{"message", defaultMessage(status)}}.dump();
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                               "\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    if (transport.writeAll(answer.data(), answer.size(), SteadyClock::now() + writeTimeout)) {
        drain(transport);
    }
}

void serveRequests(Transport& transport, Deadline firstDeadline, const ConnectionLimits& limits,
                   const ProcessRequest& process, const std::function<bool()>& running) {
    // Outlives each parser, so bytes left over in it are offered to the next request's parser.
    std::string pending;
    std::array<char, 16 * 1024> buffer{};
    for (int served = 0; served < limits.maxRequestsPerConnection && running(); ++served) {
        RequestParser parser(limits.request);
        // The first request runs on the deadline that began before the handshake. A later one may
        // first idle for idleTimeout; once its parser has started, the deadline is replaced by a
        // full requestTimeout, and `counting` lets that happen only once.
        Deadline deadline = served == 0 ? firstDeadline : SteadyClock::now() + limits.idleTimeout;
        bool counting = served == 0;
        bool continued = false;
        while (parser.feed(pending) == RequestParser::Status::NeedMore) {
            if (!counting && parser.started()) {
                counting = true;
                deadline = SteadyClock::now() + limits.requestTimeout;
            }
            if (parser.expectsContinue() && !continued) {
                constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                continued = true;
                if (!transport.writeAll(goOn.data(), goOn.size(),
                                        SteadyClock::now() + limits.writeTimeout)) {
                    return;
                }
            }
            Wait why = Wait::Ready;
            const auto got = transport.read(buffer.data(), buffer.size(), deadline, why);
            if (got <= 0) {
                // An idle connection that times out is closed without an answer; only a request
                // already begun gets a 408.
                if (why == Wait::TimedOut && parser.started()) {
                    refuse(transport, 408, limits.writeTimeout);
                }
                return;
            }
            pending.append(buffer.data(), static_cast<std::size_t>(got));
        }
        if (parser.status() == RequestParser::Status::Failed) {
            refuse(transport, parser.failure(), limits.writeTimeout);
            return;
        }
        const ParsedRequest& request = parser.request();
        ForwardedStream stream(transport, forwardedRequest(request), limits.writeTimeout);
        const auto range = request.header("Range");
        bool connectionClosed = false;
        // Worked out before the answer is written, so `process` can be told that no further
        // request will be taken: with a limit of 100, that is at `served` 99.
        const bool last = served + 1 >= limits.maxRequestsPerConnection || !running();
        // The lambda refers to the local `range`, so it must not be kept beyond this call.
        const bool ok = process(stream, last, connectionClosed, [&range](httplib::Request& r) {
            // Handed back after the library's own range parsing, which would refuse a range
            // the route is free to ignore.
            if (range) {
                r.headers.emplace("Range", *range);
            }
        });
        if (!ok || connectionClosed) {
            return;
        }
    }
}

}  // namespace

void serveConnection(int socket, SSL_CTX* tls, const ConnectionLimits& limits,
                     const ProcessRequest& process, const std::function<bool()>& running) {
    // The reads and writes in Transport must return at once when nothing can be done; on a
    // blocking socket they would hang there, past the deadline and deaf to a stop.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    const Deadline firstDeadline = SteadyClock::now() + limits.requestTimeout;
    SSL* ssl = nullptr;
    if (tls != nullptr) {
        ssl = SSL_new(tls);
        if (ssl != nullptr) {
            SSL_set_fd(ssl, socket);
        }
    }
    // If SSL_new fails, nothing is served, rather than plain HTTP on a TLS connection.
    if (tls == nullptr || ssl != nullptr) {
        Transport transport(socket, ssl, running);
        if (ssl == nullptr || transport.handshake(firstDeadline)) {
            serveRequests(transport, firstDeadline, limits, process, running);
        }
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace quorvane::account_service::http
