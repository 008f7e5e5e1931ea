// One client per user on Windows: a named mutex in the log-on session's namespace, named after
// the user's security identifier, and a pipe name for later starts with the user and session.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_platform.h"
#include "host/platform/windows/windows_text.h"

namespace quorvane::host {

namespace {

// The current user's security identifier as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring text;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                     &sid)) {
            text = sid;
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

class MutexInstanceLock final : public InstanceLock {
public:
    explicit MutexInstanceLock(HANDLE mutex) : _mutex(mutex) {}
    ~MutexInstanceLock() override { ::CloseHandle(_mutex); }

    MutexInstanceLock(const MutexInstanceLock&) = delete;
    MutexInstanceLock& operator=(const MutexInstanceLock&) = delete;

private:
    HANDLE _mutex;
};

}  // namespace

InstanceClaim ClaimInstance() {
    InstanceClaim claim;
    const std::wstring sid = UserSid();
    if (sid.empty()) {
        return claim;
    }
    // "Local\" keeps it to this log-on session; the identifier to this user within it.
    const std::wstring name = L"Local\\quorvane-instance-" + sid;
    // The object lives as long as a handle to it does, so it goes with the process however the
    // process ends; the core is started without inherited handles and never holds it.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // Someone made an object of another kind under the name, or took away our access.
        return claim;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        claim.outcome = InstanceClaim::Outcome::HeldElsewhere;
        return claim;
    }
    claim.outcome = InstanceClaim::Outcome::Taken;
    claim.lock = std::make_unique<MutexInstanceLock>(mutex);
    return claim;
}

std::string InstanceChannelName() {
    const std::wstring sid = UserSid();
    DWORD session = 0;
    if (sid.empty() || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        return {};
    }
    return "quorvane-instance-" + platform::windows_host::Utf16ToUtf8(sid) + "-" +
           std::to_string(session);
}

}  // namespace quorvane::host
