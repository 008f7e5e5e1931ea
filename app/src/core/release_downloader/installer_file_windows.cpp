// Windows: the installer is opened sharing reads only, so while it is held no other program can
// write it, rename it or delete it; its digest and its Authenticode signature are read through
// that handle, and it is started while the handle is still open.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types they use.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <QDir>

#include <string>
#include <vector>

#include "core/failure_texts.h"
#include "core/release_downloader/file_digest.h"
#include "core/release_downloader/installer_file.h"

namespace quorvane::core {

namespace {

[[noreturn]] void fail(const QString& what) {
    const DWORD code = ::GetLastError();
    throw FileError((what + QStringLiteral(" (error %1)").arg(code)).toStdString());
}

// What the system's answer means for the rule. A file without any signature answers
// TRUST_E_NOSIGNATURE with the same code as its last error (or a subject form the system
// cannot read); any other reason behind TRUST_E_NOSIGNATURE is a signature that is there but
// broken.
SignatureVerdict verdictOf(LONG status, DWORD lastError) {
    switch (static_cast<HRESULT>(status)) {
        case ERROR_SUCCESS:
            return SignatureVerdict::Valid;
        case TRUST_E_NOSIGNATURE:
            if (lastError == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
                lastError == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
                lastError == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
                return SignatureVerdict::Missing;
            }
            return SignatureVerdict::Invalid;
        case TRUST_E_SUBJECT_FORM_UNKNOWN:
        case TRUST_E_PROVIDER_UNKNOWN:
            return SignatureVerdict::Missing;
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
        case CERT_E_EXPIRED:
        case CERT_E_REVOKED:
        case CERT_E_UNTRUSTEDTESTROOT:
        case CERT_E_WRONG_USAGE:
        case TRUST_E_EXPLICIT_DISTRUST:
        case TRUST_E_SUBJECT_NOT_TRUSTED:
        case CRYPT_E_SECURITY_SETTINGS:
            return SignatureVerdict::Untrusted;
        default:
            return SignatureVerdict::Invalid;
    }
}

// The simple display name (the common name) of the certificate that signed.
QString signerOf(HANDLE stateData) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
    if (provider == nullptr) {
        return {};
    }
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
        signer->pasCertChain[0].pCert == nullptr) {
        return {};
    }
    const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
    const DWORD size =
        ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (size <= 1) {
        return {};
    }
    std::vector<wchar_t> name(size);
    ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
    return QString::fromWCharArray(name.data());
}

}  // namespace

struct InstallerFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
};

InstallerFile::InstallerFile(const QString& path)
    : _path(path), _handle(std::make_unique<Handle>()) {
    _handle->path = QDir::toNativeSeparators(path).toStdWString();
    // FILE_SHARE_READ alone: no writer, no rename and no delete while it is held. The reparse
    // point is opened as itself, so a link in the file's place is seen and refused.
    _handle->file =
        ::CreateFileW(_handle->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (_handle->file == INVALID_HANDLE_VALUE) {
        fail(QStringLiteral("cannot open ") + path);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(_handle->file, &information)) {
        ::CloseHandle(_handle->file);
        fail(QStringLiteral("cannot inspect ") + path);
    }
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(_handle->file);
        throw FileError(path.toStdString() + " is not a plain file");
    }
}

InstallerFile::~InstallerFile() {
    ::CloseHandle(_handle->file);
}

QByteArray InstallerFile::sha256Hex(const std::atomic<bool>* stop) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(_handle->file, start, nullptr, FILE_BEGIN)) {
        fail(QStringLiteral("cannot read ") + _path);
    }
    return detail::sha256HexOfReader(
        [this](char* buffer, std::int64_t size) {
            DWORD got = 0;
            if (!::ReadFile(_handle->file, buffer, static_cast<DWORD>(size), &got, nullptr)) {
                fail(QStringLiteral("cannot read ") + _path);
            }
            return static_cast<std::int64_t>(got);
        },
        stop);
}

SignatureReport InstallerFile::signature() {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = _handle->path.c_str();
    file.hFile = _handle->file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // The chain, its trust and its validity are checked; revocation is not, and nothing is
    // fetched from the network: an offline or filtered network would make the check hang, or
    // refuse every installer.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window: never any dialog.
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const DWORD lastError = ::GetLastError();
    SignatureReport report;
    report.verdict = verdictOf(status, lastError);
    if (report.verdict == SignatureVerdict::Valid) {
        report.signer = signerOf(data.hWVTStateData);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return report;
}

}  // namespace quorvane::core
