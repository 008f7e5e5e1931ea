#pragma once

// The few socket calls the stand-in needs, the same on POSIX and Winsock, so the stand-in also
// plays the core in the Windows build.

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace quorvane::stand_in {

#ifdef _WIN32
using SocketHandle = SOCKET;
using PollEntry = WSAPOLLFD;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline constexpr int kShutdownSending = SD_SEND;
inline constexpr int kSendFlags = 0;

inline bool StartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
inline void CloseSocket(SocketHandle socket) {
    closesocket(socket);
}
inline int PollSockets(PollEntry* entries, unsigned count, int timeout) {
    return WSAPoll(entries, count, timeout);
}
inline SocketHandle AcceptConnection(SocketHandle listener) {
    return accept(listener, nullptr, nullptr);
}
inline SocketHandle OpenStreamSocket(int family) {
    return socket(family, SOCK_STREAM, 0);
}
// Winsock calls are not interrupted by signals.
inline bool Interrupted() {
    return false;
}
inline bool OutOfDescriptors() {
    return WSAGetLastError() == WSAEMFILE;
}
// A connection that went away before it was taken.
inline bool AcceptMayBeRetried() {
    const int error = WSAGetLastError();
    return error == WSAECONNRESET || error == WSAEINTR;
}
inline std::string LastSocketError() {
    return "socket error " + std::to_string(WSAGetLastError());
}
#else
using SocketHandle = int;
using PollEntry = pollfd;
inline constexpr SocketHandle kNoSocket = -1;
inline constexpr int kShutdownSending = SHUT_WR;
// A peer that went away must not end the process with SIGPIPE.
inline constexpr int kSendFlags = MSG_NOSIGNAL;

inline bool StartSockets() {
    return true;
}
inline void CloseSocket(SocketHandle socket) {
    close(socket);
}
inline int PollSockets(PollEntry* entries, unsigned count, int timeout) {
    return poll(entries, count, timeout);
}
inline SocketHandle AcceptConnection(SocketHandle listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline SocketHandle OpenStreamSocket(int family) {
    return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline bool Interrupted() {
    return errno == EINTR;
}
inline bool OutOfDescriptors() {
    return errno == EMFILE || errno == ENFILE;
}
// A connection that went away before it was taken, or a signal.
inline bool AcceptMayBeRetried() {
    return errno == EINTR || errno == ECONNABORTED || errno == EPROTO;
}
inline std::string LastSocketError() {
    return std::strerror(errno);
}
#endif

}  // namespace quorvane::stand_in
