// Makes the test certificate authority a trusted root of the current Wine prefix, so the
// installed program under test can reach the account service over HTTPS with its normal
// certificate checks. Refuses outside Wine: a real Windows account is never changed.
#include "windows_test_support.h"

int main() {
    return quorvane::testing::TrustTestCertificateAuthority() ? 0 : 1;
}
