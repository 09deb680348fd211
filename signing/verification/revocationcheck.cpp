#include "verification/revocationcheck.h"

namespace kv::sign {

void checkRevocationOf(X509* cert, SignerReport& report)
{
    // The issuer is the list's own copy: the file's copies are not asked,
    // and a signer the list does not vouch for is not asked about at all.
    report.revocation =
        report.trusted ? trevel::checkRevocation(cert, nullptr) : trevel::notCheckedUntrusted();
}

bool signedAfterRevocation(const SignerReport& report)
{
    if (report.revocation.status != trevel::RevocationStatus::Revoked)
        return false;
    return !report.signedAt || *report.signedAt >= report.revocation.revokedTime;
}

} // namespace kv::sign
