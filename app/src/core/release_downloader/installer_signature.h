#pragma once

// Whether a downloaded installer may run, judged by its Authenticode signature: a rule over
// plain values, so every case is tested on every system, and the system's own check
// (installer_file_windows.cpp) only reports what it found.

#include <QString>

#include <optional>

namespace quorvane::core {

enum class SignatureVerdict {
    // A signature that verifies, through a certificate chain the system trusts.
    Valid,
    // No signature at all.
    Missing,
    // A signature that does not match the file (changed after signing) or cannot be read.
    Invalid,
    // A signature that verifies, from a certificate the system does not trust (unknown root,
    // expired, revoked, distrusted).
    Untrusted,
    // This system cannot check Authenticode signatures.
    Unchecked,
};

struct SignatureReport {
    SignatureVerdict verdict = SignatureVerdict::Unchecked;
    // The signing certificate's simple display name (its common name); empty unless Valid.
    QString signer;
};

// The publisher this build runs installers of, fixed when it is built; empty when the build
// names none, and then any installer that passed its digest check runs.
QString expectedUpdatePublisher();

// None when the installer may run; otherwise the Chinese sentence that says why it may not and
// what to do. With no expected publisher nothing is refused. The signer must be the expected
// publisher exactly: a name that merely contains it is another publisher.
std::optional<QString> installerSignatureRefusal(const SignatureReport& report,
                                                 const QString& expectedPublisher);

}  // namespace quorvane::core
