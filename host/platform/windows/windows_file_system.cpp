/*
 * Tells where the host lives, checks and deletes paths, and writes files whose access list names
 * only the current user. A private write builds that list from the process token, creates the file
 * with it, sets it again through the open handle, and only then writes the bytes. A system call
 * that fails on the way ends in false or an empty list.
 */
#include "host/platform/windows/windows_file_system.h"

#include <windows.h>
// windows.h first: aclapi.h depends on its types.
#include <aclapi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "host/platform/windows/win32_process.h"
#include "host/platform/windows/windows_base_directory.h"

namespace quorvane::platform::windows_host {

namespace {

// A volume that cannot be queried counts as keeping access lists, so a failed SetSecurityInfo
// stays a failure. Only a volume that reports no such support, as FAT32 does, excuses it.
bool VolumeKeepsAccessLists(HANDLE file) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return true;
    }
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so a longer text goes out in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // Zero bytes written with success would repeat this loop forever, so it counts as failure.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::vector<unsigned char> CurrentUserOnlyAccessList() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return {};
    }
    UniqueHandle token(rawToken);
    DWORD size = 0;
    // This call is expected to fail; it only reports the size needed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> userBuffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, userBuffer.data(), size, &size)) {
        return {};
    }
    // The identifier lies inside userBuffer, which must therefore outlive its copying into the
    // list.
    PSID sid = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
    if (!IsValidSid(sid)) {
        return {};
    }
    // ACCESS_ALLOWED_ACE already contains the identifier's first DWORD, hence the subtraction: a
    // 28-byte identifier gives 8 + 12 + 28 - 4 = 44 bytes.
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                             GetLengthSid(sid) - sizeof(DWORD));
    std::vector<unsigned char> acl(aclSize);
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid)) {
        return {};
    }
    return acl;
}

WindowsFileSystem::WindowsFileSystem(std::optional<std::filesystem::path> executableDirectory)
    : _executableDirectory(std::move(executableDirectory)) {}

std::filesystem::path WindowsFileSystem::executableDirectory() {
    if (_executableDirectory) {
        return *_executableDirectory;
    }
    return std::filesystem::path(ExecutableDirectory());
}

bool WindowsFileSystem::exists(const std::filesystem::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsFileSystem::removeFile(const std::filesystem::path& path) {
    if (DeleteFileW(path.c_str())) {
        return true;
    }
    // A file that is already gone counts as removed, so removing twice succeeds.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WindowsFileSystem::writePrivateFile(const std::filesystem::path& path,
                                         std::string_view bytes) {
    std::vector<unsigned char> acl = CurrentUserOnlyAccessList();
    if (acl.empty()) {
        return false;
    }
    auto* list = reinterpret_cast<PACL>(acl.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;

    // WRITE_DAC is what lets SetSecurityInfo replace the list through this handle; share mode 0
    // keeps other opens out until it closes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A file that existed keeps its old access list through CREATE_ALWAYS; replace it, and stop
    // inheriting from the folder.
    const DWORD applied = SetSecurityInfo(
        file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, list, nullptr);
    bool ok = applied == ERROR_SUCCESS || !VolumeKeepsAccessLists(file);
    ok = ok && WriteAll(file, bytes);
    // CloseHandle stands first so that the handle is closed even after a failure. On false, an
    // empty or partly written file may remain.
    ok = CloseHandle(file) && ok;
    return ok;
}

}  // namespace quorvane::platform::windows_host
