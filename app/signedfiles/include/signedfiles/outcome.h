// What the window says about one signer: an outcome in words with an icon,
// and a plain sentence saying why a signature is not valid.
#pragma once

#include <QIcon>
#include <QString>

#include "signing/verification.h"

enum class SignerOutcome {
    Valid,           // the signature verifies and its issuer is trusted
    UntrustedIssuer, // the signature verifies, its issuer is not on the trusted list
    NotCades,        // a valid PKCS#7 signature without signing-certificate attribute
    WeakAlgorithm,   // it verifies, but with a digest no longer acceptable for its date
    NotValid,        // something in the signature does not hold
    NotChecked,      // a detached signature whose document was not given
    // it verifies, but whether its certificate was revoked could not be learned
    RevocationUnknown,
};

struct SignerJudgement
{
    SignerOutcome outcome = SignerOutcome::NotValid;
    QString reason; // empty for a valid signature
};

// `contentMissing`: the signer's document was not available (a detached
// signature without it), so its digest could not be compared.
SignerJudgement judgeSigner(const kv::sign::SignerReport& signer, bool contentMissing);

QString outcomeWords(SignerOutcome outcome);
// The revocation status of the signer's certificate, and for a revocation
// what it means for this signature; revocationLine() with "Stato di revoca: "
// before it.
QString revocationStatus(const kv::sign::SignerReport& signer);
QString revocationLine(const kv::sign::SignerReport& signer);
QIcon outcomeIcon(SignerOutcome outcome);

// Valid signatures, whatever their issuer, and valid PKCS#7 ones count as
// valid; a weak digest's does not.
bool countsAsValid(SignerOutcome outcome);
