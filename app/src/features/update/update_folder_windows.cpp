// The download folder on Windows: %LOCALAPPDATA%\quorvane\updates, whose access list names this
// user alone. %TEMP% is not used: it can be pointed at a shared folder, where another user could
// swap the installer between its check and its start.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {

namespace {

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

QString localAppData() {
    PWSTR path = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
        ::CoTaskMemFree(path);
        fail(QStringLiteral("the user's local application data folder is unknown"));
    }
    const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return folder;
}

// The current user's security identifier.
std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        fail(QStringLiteral("the current user cannot be read"));
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool read =
        size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!read) {
        fail(QStringLiteral("the current user cannot be read"));
    }
    return buffer;
}

PSID sidOf(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// A link or a junction there could send the installer somewhere else.
void refuseLink(const QString& path) {
    const DWORD attributes =
        ::GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        fail(path + QStringLiteral(" is a link"));
    }
}

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// A protected access list with one entry: full control for `user`, passed on to everything
// created inside.
struct OwnerOnlyDescriptor {
    explicit OwnerOnlyDescriptor(PSID user) {
        wchar_t* sid = nullptr;
        if (!::ConvertSidToStringSidW(user, &sid)) {
            fail(QStringLiteral("the current user cannot be named"));
        }
        const std::wstring text = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
        ::LocalFree(sid);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            fail(QStringLiteral("cannot make an access list"));
        }
    }
    ~OwnerOnlyDescriptor() { ::LocalFree(descriptor); }
    OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
    OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
};

bool createPrivate(const QString& folder, OwnerOnlyDescriptor& owned) {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), owned.descriptor, FALSE};
    return ::CreateDirectoryW(nativePath(folder).c_str(), &attributes) != 0;
}

void restrictTo(const QString& folder, OwnerOnlyDescriptor& owned) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!::GetSecurityDescriptorDacl(owned.descriptor, &present, &acl, &defaulted)) {
        return;
    }
    std::wstring path = nativePath(folder);
    ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
}

// Whether nobody but `user` (and the system itself, which needs no leave) may get in: every entry
// of the folder's list that allows something, inherited ones included, names one of the two.
bool isPrivate(const QString& folder, PSID user) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(nativePath(folder).c_str(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
    // No list at all lets everyone in.
    if (acl == nullptr) {
        return false;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &system)) {
        return false;
    }
    std::unique_ptr<void, decltype(&::FreeSid)> ownedSystem(system, &::FreeSid);
    bool allowsTheUser = false;
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(acl, index, &entry)) {
            return false;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return false;
        }
        PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        if (::EqualSid(who, user)) {
            allowsTheUser = true;
        } else if (!::EqualSid(who, system)) {
            return false;
        }
    }
    return allowsTheUser;
}

}  // namespace

QString preparePrivateDownloadFolder(const QString& parent) {
    const QString base = parent.isEmpty() ? localAppData() : parent;
    const QString product = QDir(base).filePath(QStringLiteral("quorvane"));
    const QString folder = QDir(product).filePath(QStringLiteral("updates"));
    refuseLink(product);
    refuseLink(folder);
    if (!QDir().mkpath(product)) {
        fail(QStringLiteral("cannot create ") + product);
    }
    std::vector<unsigned char> user = currentUser();
    OwnerOnlyDescriptor owned(sidOf(user));
    if (QFileInfo::exists(folder) && !isPrivate(folder, sidOf(user))) {
        // Left by an older version or prepared by someone else: given the list, and where the
        // system does not take it, made anew (it holds nothing but downloads).
        restrictTo(folder, owned);
        if (!isPrivate(folder, sidOf(user)) && !QDir(folder).removeRecursively()) {
            fail(folder + QStringLiteral(" is open to others and cannot be replaced"));
        }
    }
    if (!QFileInfo::exists(folder) && !createPrivate(folder, owned)) {
        fail(QStringLiteral("cannot create ") + folder);
    }
    // Read back, not assumed.
    refuseLink(folder);
    if (!QFileInfo(folder).isDir() || !isPrivate(folder, sidOf(user))) {
        fail(folder + QStringLiteral(" cannot be made private to this user"));
    }
    return folder;
}

void makeOwnerExecutable(const QString& file) {
    // Inside the folder, the file takes the folder's owner-only list.
    if (!QFile::setPermissions(
            file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        throw std::runtime_error("cannot set the permissions of " + file.toStdString());
    }
}

}  // namespace quorvane::ui::update
