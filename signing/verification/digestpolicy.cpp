#include "verification/digestpolicy.h"

#include <openssl/objects.h>

namespace kv::sign {
namespace {

// Italian qualified signatures must use SHA-256 from 1 July 2011 (Italian
// time): the DigitPA commissioner's determination n. 69/2010 of 28 July 2010,
// amending CNIPA resolution n. 45/2009, set 30 June 2011 as the last day for
// SHA-1. As UTC: 30 June 2011, 22:00 (CEST).
constexpr std::time_t kSha1LastSecond = 1309471199; // 2011-06-30T21:59:59Z

std::string weakName(int nid, std::time_t signedAt)
{
    if (nid == NID_md5 || nid == NID_md2 || nid == NID_md4)
        return OBJ_nid2sn(nid); // broken long before any signature we read
    if (nid == NID_sha1 && signedAt > kSha1LastSecond)
        return "SHA-1";
    return {};
}

// The digest a signature algorithm names itself (sha1WithRSAEncryption,
// md5WithRSAEncryption), NID_undef when it names none.
int digestOfSignatureAlgorithm(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* oid = nullptr;
    if (algorithm != nullptr)
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    int digest = NID_undef;
    int key = NID_undef;
    if (oid == nullptr || OBJ_find_sigid_algs(OBJ_obj2nid(oid), &digest, &key) != 1)
        return NID_undef;
    return digest;
}

} // namespace

std::string weakDigestOf(CMS_SignerInfo* signer, const std::optional<std::tm>& signedAt)
{
    std::time_t when = std::time(nullptr);
    if (signedAt) {
        std::tm copy = *signedAt;
        when = timegm(&copy);
    }
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* oid = nullptr;
    if (digest != nullptr)
        X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    std::string weak = oid != nullptr ? weakName(OBJ_obj2nid(oid), when) : std::string();
    if (weak.empty())
        weak = weakName(digestOfSignatureAlgorithm(signature), when);
    return weak;
}

} // namespace kv::sign
