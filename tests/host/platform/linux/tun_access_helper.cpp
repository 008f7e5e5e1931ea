// Prints what the real global-mode check says for the core file named by its one argument, as
// the user it runs as sees it. The tests run it as a user without rights.
#include <cstdio>

#include "host/platform/linux/linux_tun_access.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tun_access_helper <core>\n");
        return 2;
    }
    using namespace quorvane;
    const tunnel::TunAccess access = platform::linux_host::LinuxTunAccess().check(argv[1]);
    std::printf("%s %s\n", access.allowed ? "allowed" : "refused",
                tunnel::TunAccessReasonName(access.reason));
    return 0;
}
