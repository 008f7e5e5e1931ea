// A later start lets the running client take the foreground before it knocks. Under Wine the
// foreground lock does not exist (AllowSetForegroundWindow always succeeds), so what is shown
// here is whom the permission goes to: the process serving the instance channel.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "host/host_platform.h"

namespace {

TEST(ComeForwardTest, ThePermissionGoesToTheProcessServingTheChannel) {
    const std::wstring name =
        L"\\\\.\\pipe\\quorvane-come-forward-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                       1, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);

    EXPECT_EQ(
        quorvane::host::AllowChannelPeerToComeForward(reinterpret_cast<std::intptr_t>(client)),
        ::GetCurrentProcessId());
    // Not a channel: nothing is allowed.
    EXPECT_EQ(quorvane::host::AllowChannelPeerToComeForward(
                  reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)),
              0u);

    ::CloseHandle(client);
    ::CloseHandle(server);
    std::cout << "[ wine    ] no foreground lock here: that the window then really comes to the "
                 "front is for Windows to show\n";
}

}  // namespace
