// Plays a host that starts a core and then dies without stopping it: starts the given program
// as the core, prints the core's process id and waits to be killed.
#include <unistd.h>

#include <iostream>

#include "host/platform/linux/posix_process_launcher.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    quorvane::tunnel::CoreCommand command;
    command.executable = argv[1];
    for (int i = 2; i < argc; ++i) {
        command.arguments.emplace_back(argv[i]);
    }
    command.workingDirectory = "/";
    auto core = quorvane::platform::linux_host::PosixProcessLauncher().start(command);
    if (!core) {
        return 1;
    }
    std::cout << core->processId() << std::endl;
    for (;;) {
        pause();
    }
}
