#pragma once

// The connected replies name the proxy the platform really switched; the tests of the host read
// them here so the same tables run on both systems.
namespace quorvane::testing {

#ifdef _WIN32
inline constexpr const char* kActiveText = "Windows system proxy is active.";
inline constexpr const char* kSmartText = "Windows system proxy is active through sing-box.";
inline constexpr const char* kGlobalText =
    "Windows global mode requested sing-box TUN; verify routing with a network test.";
#else
inline constexpr const char* kActiveText = "GNOME system proxy is active.";
inline constexpr const char* kSmartText = "GNOME system proxy is active through sing-box.";
inline constexpr const char* kGlobalText =
    "Global mode requested sing-box TUN; verify routing with a network test.";
#endif

}  // namespace quorvane::testing
