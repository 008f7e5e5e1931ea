// check-installer.exe <file> <sha256> <publisher>: what the update page decides about an
// installer, through its own code: the file held as it is held before its start, its digest and
// its Authenticode signature read through that handle, and the rule's outcome. Also tries, while
// the file is held, what another program would do to swap it. Prints one "name value" line each:
//   verdict  Valid | Missing | Invalid | Untrusted | Unchecked
//   signer   the signing certificate's name, or "-"
//   digest   match | mismatch
//   outcome  run | refused
//   write    refused | allowed    (another open for writing while held)
//   rename   refused | allowed
//   delete   refused | allowed
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QString>

#include <cstdio>
#include <exception>
#include <string>

#include "core/release_downloader/installer_file.h"
#include "core/release_downloader/installer_signature.h"

namespace {

const char* verdictName(quorvane::core::SignatureVerdict verdict) {
    using quorvane::core::SignatureVerdict;
    switch (verdict) {
        case SignatureVerdict::Valid:
            return "Valid";
        case SignatureVerdict::Missing:
            return "Missing";
        case SignatureVerdict::Invalid:
            return "Invalid";
        case SignatureVerdict::Untrusted:
            return "Untrusted";
        case SignatureVerdict::Unchecked:
            return "Unchecked";
    }
    return "?";
}

const char* refusedOrAllowed(bool refused) {
    return refused ? "refused" : "allowed";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: check-installer <file> <sha256> <publisher>\n", stderr);
        return 2;
    }
    const QString path = QString::fromWCharArray(argv[1]);
    const QString sha256 = QString::fromWCharArray(argv[2]);
    const QString publisher = QString::fromWCharArray(argv[3]);
    try {
        quorvane::core::InstallerFile held(path);
        const bool digestMatches = held.sha256Hex() == sha256.toLower().toLatin1();
        const quorvane::core::SignatureReport report = held.signature();
        const bool runs = digestMatches &&
                          !quorvane::core::installerSignatureRefusal(report, publisher).has_value();
        std::printf("verdict %s\n", verdictName(report.verdict));
        std::printf("signer %s\n",
                    report.signer.isEmpty() ? "-" : report.signer.toUtf8().constData());
        std::printf("digest %s\n", digestMatches ? "match" : "mismatch");
        std::printf("outcome %s\n", runs ? "run" : "refused");

        const std::wstring native = path.toStdWString();
        HANDLE writer = ::CreateFileW(native.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::printf("write %s\n", refusedOrAllowed(writer == INVALID_HANDLE_VALUE));
        if (writer != INVALID_HANDLE_VALUE) {
            ::CloseHandle(writer);
        }
        const std::wstring aside = native + L".aside";
        const bool renamed = ::MoveFileW(native.c_str(), aside.c_str()) != 0;
        std::printf("rename %s\n", refusedOrAllowed(!renamed));
        if (renamed) {
            ::MoveFileW(aside.c_str(), native.c_str());
        }
        std::printf("delete %s\n", refusedOrAllowed(::DeleteFileW(native.c_str()) == 0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "check-installer: %s\n", error.what());
        return 1;
    }
    return 0;
}
