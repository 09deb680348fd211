// Whether a signer's signing-certificate attribute (v2, or the first version
// on older files) names the certificate that verifies its signature.
#pragma once

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "signing/verification.h"

namespace kv::sign {

// Sets report.certReference and report.certRefText. `cert`: the signer's
// certificate; `fileCerts`: the file's certificates, against which the
// attribute's further entries are checked.
void checkCertificateReference(CMS_SignerInfo* signer, X509* cert, STACK_OF(X509) * fileCerts,
                               SignerReport& report);

} // namespace kv::sign
