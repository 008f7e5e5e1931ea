/*
 * Talks to the service over a bare loopback socket, so tests control the exact bytes sent and see
 * when the connection ends. Everything received passes through fill, which appends it to _buffer;
 * read cuts one answer off the front and leaves the rest for the next call. fill also records the
 * end of the connection in _closed, which waitClosed reports. The object owns the socket until
 * abort or the destructor closes it.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quorvane::testing {

RawConnection::RawConnection(int port) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to the service");
    }
}

RawConnection::~RawConnection() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that would kill the test program.
        const auto sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Makes a single receive of at most 16 KiB. False means either that time ran out or that the
// connection ended; _closed tells the two apart.
bool RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
    if (_closed) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    std::array<char, 16 * 1024> chunk{};
    const auto got = ::recv(_fd, chunk.data(), chunk.size(), 0);
    // An error such as a reset counts as closed, just like an orderly end.
    if (got <= 0) {
        _closed = true;
        return false;
    }
    _buffer.append(chunk.data(), static_cast<std::size_t>(got));
    return true;
}

std::optional<RawAnswer> RawConnection::read(bool headOnly, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::size_t end = 0;
    while ((end = _buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
    RawAnswer answer;
    const std::string head = _buffer.substr(0, end);
    _buffer.erase(0, end + 4);
    // For "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
    answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line =
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Names are lower-cased so that lookups need not care how the server spells them; a
        // repeated header keeps its last value.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = next;
    }
    // An answer to HEAD may state a length but carries no body, and after a 100 the real answer
    // comes with the next read.
    if (headOnly || answer.status == 100) {
        return answer;
    }
    if (const auto length = answer.headers.find("content-length"); length != answer.headers.end()) {
        const auto size = std::stoul(length->second);
        // If time runs out or the peer closes early, the body is returned as short as it arrived.
        while (_buffer.size() < size && fill(deadline)) {
        }
        answer.body = _buffer.substr(0, size);
        _buffer.erase(0, std::min(size, _buffer.size()));
    } else {
        // Without a length the body runs until the connection closes or the deadline passes.
        while (fill(deadline)) {
        }
        answer.body = std::move(_buffer);
        _buffer.clear();
    }
    answer.json = account_service::Json::parse(answer.body, nullptr, false);
    // A body that is not JSON gives null instead of an exception.
    if (answer.json.is_discarded()) {
        answer.json = nullptr;
    }
    return answer;
}

bool RawConnection::waitClosed(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (fill(deadline)) {
    }
    return _closed;
}

void RawConnection::abort() {
    // Lingering for zero seconds makes close send a reset instead of an orderly end, like a client
    // that vanishes.
    linger hard{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(_fd);
    // Keeps the destructor from closing the descriptor a second time.
    _fd = -1;
}

}  // namespace quorvane::testing
