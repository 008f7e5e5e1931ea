// Makes the test certificate authority a trusted root of the current Wine prefix, so the
// installed program under test can reach the account service over HTTPS with its normal
// certificate checks; given PEM files (paths of the machine Wine runs on), trusts those
// instead, such as the throwaway authority of a test's signing certificates. Refuses outside
// Wine: a real Windows account is never changed.
#include "windows_test_support.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        return quorvane::testing::TrustTestCertificateAuthority() ? 0 : 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (!quorvane::testing::TrustCertificateAuthorityFile(argv[i])) {
            return 1;
        }
    }
    return 0;
}
