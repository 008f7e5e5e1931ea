/*
 * Listens on one IPv4 address and, when serving, runs each accepted connection as an HTTP or
 * SOCKS5 proxy on a detached thread of its own. ServeClient picks the protocol from the first
 * byte; the handler reads the destination, has ConnectTo open a socket to it and gives both
 * sockets to Relay. A Socket is moved from step to step, so a connection closes when the function
 * that holds it returns. The client threads share only the options, which must stay alive and
 * unchanged while they run.
 */
#include "proxy_server.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "socket_compat.h"

namespace quorvane::stand_in {

namespace {

// Tested before each further read, so the buffer can pass it by one read of up to 4096 bytes.
constexpr std::size_t kMaxHeader = 64 * 1024;

// Owns one socket.
class Socket {
public:
    explicit Socket(SocketHandle fd = kNoSocket) : _fd(fd) {}
    ~Socket() {
        if (_fd != kNoSocket) {
            CloseSocket(_fd);
        }
    }
    // The source gives up its handle; otherwise its destructor would close the socket that has
    // just moved on.
    Socket(Socket&& other) noexcept : _fd(other._fd) { other._fd = kNoSocket; }
    Socket& operator=(Socket&&) = delete;
    SocketHandle fd() const { return _fd; }
    bool valid() const { return _fd != kNoSocket; }

private:
    SocketHandle _fd;
};

// send may take only part of the bytes, so the view shrinks by what was taken until nothing is
// left. An interrupted call is repeated; another error gives false, and part of the bytes may
// already be sent.
bool SendAll(SocketHandle fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = send(fd, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (sent < 0) {
            if (Interrupted()) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Collects the bytes over as many recv calls as it takes, because TCP keeps no message borders. An
// early end of the stream gives false, and what was read so far is of no use to the caller. Size 0
// succeeds without a read.
bool ReadExactly(SocketHandle fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const auto got = recv(fd, bytes, static_cast<int>(size), 0);
        if (got < 0 && Interrupted()) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) ||
               (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127);
    }
    return false;
}

// Connects to the destination the client asked for; nothing when it cannot be reached or
// lies off this machine while that is not allowed.
std::optional<Socket> ConnectTo(const std::string& host, const std::string& port,
                                const ServerOptions& options) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Kept to this machine, a name other than localhost is not even looked up.
    if (!options.allowRemote && host != "localhost") {
        hints.ai_flags = AI_NUMERICHOST;
    }
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        return std::nullopt;
    }
    std::optional<Socket> connected;
    for (addrinfo* candidate = found; candidate && !connected; candidate = candidate->ai_next) {
        if (!options.allowRemote && !IsLoopback(candidate->ai_addr)) {
            continue;
        }
        // Lives for one pass, so a socket whose connect fails is closed before the next address is
        // tried.
        Socket socket(OpenStreamSocket(candidate->ai_family));
        if (socket.valid() && connect(socket.fd(), candidate->ai_addr,
                                      static_cast<int>(candidate->ai_addrlen)) == 0) {
            connected.emplace(std::move(socket));
        }
    }
    freeaddrinfo(found);
    return connected;
}

// Copies bytes both ways until both sides have finished sending.
void Relay(SocketHandle a, SocketHandle b) {
    std::array<PollEntry, 2> fds{};
    fds[0].fd = a;
    fds[1].fd = b;
    std::array<bool, 2> open{true, true};
    char buffer[16 * 1024];
    while (open[0] || open[1]) {
        for (std::size_t i = 0; i < 2; ++i) {
            fds[i].events = open[i] ? POLLIN : 0;
        }
        if (PollSockets(fds.data(), 2, -1) < 0) {
            if (Interrupted()) {
                continue;
            }
            return;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            // Hang-ups and errors go to recv as data does, since its result settles the matter:
            // remaining bytes, 0 or an error. The open test is needed because poll can report
            // these events for a side that asked for none.
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const SocketHandle from = fds[i].fd;
            const SocketHandle to = fds[1 - i].fd;
            const auto got = recv(from, buffer, sizeof buffer, 0);
            if (got < 0 && Interrupted()) {
                continue;
            }
            if (got <= 0) {
                // Ends this direction only. The half close tells the other side that no more bytes
                // come, while its own answer can still flow back; closing fully would cut off a
                // reply to a client that finishes sending first.
                open[i] = false;
                shutdown(to, kShutdownSending);
                continue;
            }
            // When one side no longer takes bytes, both directions are given up, and the sockets
            // close as the caller returns.
            if (!SendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

// Sends a complete answer with no body. Callers return right after it, which closes the connection
// as the header announces, so a failed send needs no handling.
void Answer(SocketHandle fd, const char* status) {
    SendAll(fd, std::string("HTTP/1.1 ") + status +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// host[:port], with brackets around an IPv6 host.
bool SplitAuthority(std::string_view authority, std::string_view defaultPort, std::string& host,
                    std::string& port) {
    // The brackets keep the colons of the address apart from the one before the port: "[::1]:8080"
    // gives ::1 and 8080, while "[::1]" takes the default port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(1, close - 1);
        authority.remove_prefix(close + 1);
        port = authority.starts_with(':') ? authority.substr(1) : defaultPort;
    } else {
        // Without a colon, rfind gives npos and the whole text becomes the host. "localhost:"
        // leaves the port empty and fails the test below.
        const auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? defaultPort : authority.substr(colon + 1);
    }
    return !host.empty() && !port.empty();
}

void ServeHttp(Socket client, const ServerOptions& options) {
    std::string received;
    char buffer[4096];
    std::size_t headerEnd;
    // Searches the whole text again after each read, because the blank line may be split between
    // two reads.
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
        if (received.size() > kMaxHeader) {
            Answer(client.fd(), "431 Request Header Fields Too Large");
            return;
        }
        const auto got = recv(client.fd(), buffer, sizeof buffer, 0);
        if (got < 0 && Interrupted()) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // Keeps the line break of the last line, so the request line and each header line end in one
    // and the searches for it below find it.
    const std::string_view head(received.data(), headerEnd + 2);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    // With a single space both searches give the same position, so this demands three parts:
    // method, target and version.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
        Answer(client.fd(), "400 Bad Request");
        return;
    }
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    // Bytes that arrived together with the header, such as the start of a body. They must be sent
    // on by hand, as Relay sees only what is still in the socket.
    const std::string rest = received.substr(headerEnd + 4);

    std::string host;
    std::string port;
    if (method == "CONNECT") {
        if (!SplitAuthority(target, "443", host, port)) {
            Answer(client.fd(), "400 Bad Request");
            return;
        }
        auto upstream = ConnectTo(host, port, options);
        if (!upstream) {
            Answer(client.fd(), "502 Bad Gateway");
            return;
        }
        // Success is reported only once the destination is connected. The early bytes go out
        // before Relay starts, which keeps them in order.
        if (!SendAll(client.fd(), "HTTP/1.1 200 Connection established\r\n\r\n") ||
            !SendAll(upstream->fd(), rest)) {
            return;
        }
        Relay(client.fd(), upstream->fd());
        return;
    }

    constexpr std::string_view kHttp = "http://";
    if (!target.starts_with(kHttp)) {
        Answer(client.fd(), "400 Bad Request");
        return;
    }
    const std::string_view afterScheme = target.substr(kHttp.size());
    const auto pathStart = afterScheme.find('/');
    const std::string_view authority = afterScheme.substr(0, pathStart);
    const std::string_view path =
        pathStart == std::string_view::npos ? "/" : afterScheme.substr(pathStart);
    if (!SplitAuthority(authority, "80", host, port)) {
        Answer(client.fd(), "400 Bad Request");
        return;
    }
    auto upstream = ConnectTo(host, port, options);
    if (!upstream) {
        Answer(client.fd(), "502 Bad Gateway");
        return;
    }
    // Origin form, one request per connection, without the proxy's own headers.
    std::string request =
        std::string(method) + " " + std::string(path) + " " + std::string(version) + "\r\n";
    std::string_view headers = head.substr(lineEnd + 2);
    while (!headers.empty()) {
        const auto end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end + 2);
        std::string name(line.substr(0, line.find(':')));
        // Header names ignore case, so a lowered copy is compared while the line itself is
        // forwarded as it came.
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name == "proxy-connection" || name == "connection" || name == "keep-alive") {
            continue;
        }
        request += std::string(line) + "\r\n";
    }
    // Makes the destination close after its answer, an end that Relay passes on to the client. A
    // later request on the same connection would be sent to this destination without being
    // rewritten.
    request += "Connection: close\r\n\r\n" + rest;
    if (!SendAll(upstream->fd(), request)) {
        return;
    }
    Relay(client.fd(), upstream->fd());
}

// Runs the SOCKS5 exchange: offered methods, chosen method, request, reply, then the relay. Each
// step reads exactly the bytes it needs, so data the client sends early stays in the socket for
// Relay.
void ServeSocks(Socket client, const ServerOptions& options) {
    unsigned char greeting[2];
    if (!ReadExactly(client.fd(), greeting, 2)) {
        return;
    }
    // The second byte is the number of methods that follow. With 0 the list is empty and the
    // refusal below applies.
    std::string methods(greeting[1], '\0');
    if (!ReadExactly(client.fd(), methods.data(), methods.size())) {
        return;
    }
    // Method 0, no authentication, is the only one accepted; 0xff tells the client that none of
    // its offers will do.
    if (methods.find('\0') == std::string::npos) {
        SendAll(client.fd(), std::string_view("\x05\xff", 2));
        return;
    }
    // The length is given because the second byte is NUL, where a view of the bare literal would
    // end.
    SendAll(client.fd(), std::string_view("\x05\x00", 2));

    unsigned char request[4];
    if (!ReadExactly(client.fd(), request, 4) || request[0] != 5) {
        return;
    }
    std::string host;
    // The address type sets how many bytes follow: 4 for IPv4, a length byte and that many for a
    // name, 16 for IPv6. For another type the length is unknown, so the connection is dropped.
    // Binary addresses become text because ConnectTo takes its host as text.
    if (request[3] == 1) {
        unsigned char v4[4];
        char text[INET_ADDRSTRLEN];
        if (!ReadExactly(client.fd(), v4, 4) || !inet_ntop(AF_INET, v4, text, sizeof text)) {
            return;
        }
        host = text;
    } else if (request[3] == 3) {
        unsigned char length;
        if (!ReadExactly(client.fd(), &length, 1)) {
            return;
        }
        host.resize(length);
        if (!ReadExactly(client.fd(), host.data(), length)) {
            return;
        }
    } else if (request[3] == 4) {
        unsigned char v6[16];
        char text[INET6_ADDRSTRLEN];
        if (!ReadExactly(client.fd(), v6, 16) || !inet_ntop(AF_INET6, v6, text, sizeof text)) {
            return;
        }
        host = text;
    } else {
        return;
    }
    unsigned char portBytes[2];
    if (!ReadExactly(client.fd(), portBytes, 2)) {
        return;
    }
    // The high byte comes first: 0x1F 0x90 gives 31 * 256 + 144 = 8080.
    const std::string port = std::to_string(portBytes[0] << 8 | portBytes[1]);
    // Only CONNECT is served.
    std::optional<Socket> upstream =
        request[1] == 1 ? ConnectTo(host, port, options) : std::nullopt;
    // 7 means command not supported, 0 success and 5 connection refused. ConnectTo gives no reason
    // for a failure, so 5 stands for all of them.
    const char reply = request[1] != 1 ? 7 : upstream ? 0 : 5;
    // Version, reply, reserved byte, address type IPv4, then four address and two port bytes left
    // at zero.
    std::string answer("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    answer[1] = reply;
    SendAll(client.fd(), answer);
    if (upstream) {
        Relay(client.fd(), upstream->fd());
    }
}

// MSG_PEEK leaves the byte in the socket, so the chosen handler reads the stream from its start. 5
// is the SOCKS version, a byte that no HTTP method begins with.
void ServeClient(Socket client, const ServerOptions& options) {
    char first;
    const auto got = recv(client.fd(), &first, 1, MSG_PEEK);
    if (got != 1) {
        return;
    }
    if (first == 5) {
        ServeSocks(std::move(client), options);
    } else {
        ServeHttp(std::move(client), options);
    }
}

}  // namespace

// Returns only on failure, with the reason as text; while all goes well it stays in the accept
// loop.
std::string Serve(const ServerOptions& options) {
    if (!StartSockets()) {
        return "sockets cannot be used";
    }
    Socket listener(OpenStreamSocket(AF_INET));
    if (!listener.valid()) {
        return "socket: " + LastSocketError();
    }
#ifndef _WIN32
    // Lets a restarted core listen at once; on Windows the same option would let two listen.
    const int yes = 1;
    setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // Takes dotted IPv4 only, so even "localhost" is refused.
    if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
        return "listen address is not IPv4: " + options.address;
    }
    if (bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return "bind: " + LastSocketError();
    }
    if (listen(listener.fd(), 64) != 0) {
        return "listen: " + LastSocketError();
    }
    for (;;) {
        Socket client(AcceptConnection(listener.fd()));
        if (!client.valid()) {
            if (OutOfDescriptors()) {
                // Out of descriptors: let some connections finish.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (AcceptMayBeRetried()) {
                continue;
            }
            return "accept: " + LastSocketError();
        }
        switch (options.behaviour) {
            case Behaviour::refuse:
                break;  // the socket closes here
            case Behaviour::stall:
                // Held open for the life of the process, never answered.
                std::thread([held = std::move(client)]() mutable {
                    // The closure owns the socket, so the thread must not end: returning would
                    // close the connection, and the client would no longer see a stall.
                    for (;;) {
                        std::this_thread::sleep_for(std::chrono::hours(1));
                    }
                }).detach();
                break;
            case Behaviour::serve:
                // mutable lets the socket be moved out of the closure. The options are captured by
                // reference, so the caller's object has to outlive the detached threads.
                std::thread([held = std::move(client), &options]() mutable {
                    ServeClient(std::move(held), options);
                }).detach();
                break;
        }
    }
}

}  // namespace quorvane::stand_in
