#include "support/host/unused_port.h"

// The stand-in core's socket layer already speaks both POSIX sockets and Winsock.
#include "tools/stand-in-core/socket_compat.h"

namespace quorvane::testing {

int UnusedLoopbackPort() {
    using namespace stand_in;
    if (!StartSockets()) {
        return 0;
    }
    const SocketHandle probe = OpenStreamSocket(AF_INET);
    if (probe == kNoSocket) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0: the system picks a free one, which is then released for the test to use.
    socklen_t length = sizeof address;
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    CloseSocket(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace quorvane::testing
