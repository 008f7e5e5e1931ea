#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the host program needs of the operating system around its window. One implementation per
// operating system under host/platform/<os>/; none of them uses Qt.
namespace quorvane::host {

// At the very start: on Windows, attach to the parent's console (or open one under a debugger)
// and initialise COM for the window's thread.
void PrepareProcess();
// At the very end, the counterpart of PrepareProcess.
void FinishProcess();

// The command-line arguments after the program name, as UTF-8 texts. On Windows they come from
// the process's wide command line; an argument that cannot be converted becomes empty text.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Gives the title bar of a top-level window the system's light or dark look; leaves it alone
// when the preference cannot be read.
void ApplyTitleBarTheme(std::uintptr_t nativeWindow);
// Whether a native window message announces a change of the system's colours or theme.
bool IsThemeChangeMessage(const void* nativeMessage);

// A descriptor that turns readable when the process is asked to end (SIGTERM, SIGINT, SIGHUP),
// so the window can close and shut the tunnel down properly; -1 where there is none.
int TerminationRequestDescriptor();
// Empties that descriptor once its request has been taken up.
void DrainTerminationRequests();

}  // namespace quorvane::host
