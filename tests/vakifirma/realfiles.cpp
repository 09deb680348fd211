/*
 * Holds a table of real signed files with the outcome expected for each, and the helpers that
 * bring openssl and vakifirma to one Verdict scale so that the two can be compared. On the openssl
 * side a file is read, its form is worked out from its first bytes, unframed base 64 is decoded
 * into a temporary file, and the exit code and messages of "openssl cms" become a verdict. On the
 * vakifirma side only an exit status is translated; the program itself is not started here. The
 * table is constant and the functions keep no state between calls, so they can be called in any
 * order. The openssl command must be on the search path.
 */
#include "realfiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

namespace {

// Why vakifirma and openssl differ, one text per cause.
constexpr const char* kWeakDigest =
    "the signature verifies, but with a digest no longer trusted for its date (MD5; SHA-1 for "
    "signatures from July 2011 on); openssl -verify does not judge a digest's age. vakifirma "
    "says so apart from a false signature: not trustworthy by its algorithm, with its own exit "
    "status";
// One row uses this text, Signature-C-BG_BOR-2.p7m: openssl verifies the file while vakifirma is
// expected to end with status 1, which verdictOfExit() turns into Fails.
constexpr const char* kUnreadableSigningCertificate =
    "the signing-certificate-v2 attribute holds a bare hash, not the structure that names the "
    "certificate; openssl, not checking CAdES attributes, never reads it. vakifirma keeps its "
    "side and calls the signature not valid: a signed attribute that claims to bind the "
    "signer's certificate but cannot be read leaves the certificate open to substitution, "
    "which is what the attribute is there to prevent";

// Each row gives the signed file, the separate content or null, openssl's verdict, vakifirma's
// exit status, a fragment of its Italian output or null, and the reason for a disagreement or
// null. The rule to keep when adding rows: the last field is set exactly when verdictOfExit() of
// the status differs from the verdict. For example {Verifies, 3} agrees and has no reason, while
// {Verifies, 10} maps to WeakDigest and carries kWeakDigest. Where status 1 is expected, the
// fragment tells the causes apart: a false signature, a content digest that does not match, or a
// missing signer certificate.
const std::vector<RealFile> kRealFiles = {
    {"dss/CAdESDoubleLTA.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-15-CBp-LT-2.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-A-XL-1.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-B-B-8.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-B-LTA-10.p7m", nullptr, Verdict::Verifies, 3,
     "  Certificato di firma: signing-certificate-v2 corrisponde al certificato", nullptr},
    {"dss/Signature-C-BES-4.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-CZ_SIX-1.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-DE_CRY-3.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-DE_CRY-4.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-HU_MIC-1.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-HU_POL-3.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/Signature-C-X-1.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss/Signature-CBp-B-1.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss/Signature-CBp-LT-2.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-ats-v3-rev-val-crl.p7s", "dss/dss-1469/screenshot2.png", Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/cades-ats-v3-wrong-cert.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-b-copied-cnttst.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-bes-signeddata-detached.p7s", "dss/strings/hello-world.txt", Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/cades-bes-signeddata-enveloping.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-broken-sig-tst-and-ats-v3.cms", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"dss/cades-broken-sig-tst.p7m", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA", nullptr},
    {"dss/cades-double-signing-certificate.p7m", nullptr, Verdict::NeedsContent, 2,
     "separata dal contenuto", nullptr},
    {"dss/cades-double-signing-time.p7m", nullptr, Verdict::Verifies, 3,
     "  Controfirma 1.1: VALIDA", nullptr},
    {"dss/cades-dss1956.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-dss1997.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-e-lt.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-extended-a.pkcs7", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-extended-bes.pkcs7", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-extended-epes.pkcs7", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-level-b-sig-policy-invalid-digest-algo.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/cades-lta-copied-atst.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-t-copied-sigtst.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cades-two-sig-copied-tst.p7m", nullptr, Verdict::Verifies, 3, "Firme: 2", nullptr},
    {"dss/cades_signeddata_extended_after_lta.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/cms-cades.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cms-no-sign-cert.p7m", nullptr, Verdict::Fails, 1,
     "  Problema: certificato del firmatario assente nel file", nullptr},
    {"dss/cms-wrong-sign-cert-hash-algo.pkcs7", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss/cms-wrong-sign-cert-ref.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/cookbook-signedCadesB.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/counterSig.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss/counterSignedLTA.p7s", nullptr, Verdict::Verifies, 3, "  Controfirma 1.1: VALIDA",
     nullptr},
    {"dss/dss-1188/Test.bin.sig", "dss/dss-1188/Test.bin", Verdict::Verifies, 10,
     "Dopo i dati firmati: 15859 byte di riempimento (zeri o fine riga), ignorati", kWeakDigest},
    {"dss/dss-1220/CAdES-BpB_revoked_signingCertificate.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1220/CAdES-BpT_modified_ts_hash.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/dss-1344/screenshot.png.signed_qes_detached.p7s", "dss/dss-1344/screenshot.png",
     Verdict::Verifies, 3,
     "  Certificato di firma: signing-certificate-v2 corrisponde al certificato", nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA256-SHA3_256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA256-SHA3_256withRSAandMGF1.p7m", nullptr, Verdict::Fails, 1,
     "  Firma: NON VALIDA", nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA256-SHA512withRSA.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_224-SHA256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_224-SHA3_224withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_256-SHA256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_256-SHA3_256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_384-SHA256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_512-SHA256withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1419/CAdES-BpB-att-SHA3_512-SHA3_512withRSA.p7m", nullptr, Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1469/cadesLTAwithATv2.sig", "dss/dss-1469/screenshot2.png", Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-1619/CAdES-XL-T1-Double-AV2.png.p7m", nullptr, Verdict::Verifies, 3, "Firme: 2",
     nullptr},
    {"dss/dss-1892/detached_with_counter_sig.p7m", "dss/dss-1892/signed_content.bin",
     Verdict::Verifies, 3, "  Controfirma 1.1: VALIDA", nullptr},
    {"dss/dss-2011/cades-detached.pkcs7", "dss/strings/hello-world.txt", Verdict::Verifies, 3,
     nullptr, nullptr},
    {"dss/dss-2011/cades-enveloping-broken.pkcs7", nullptr, Verdict::Fails, 1,
     "  Impronta del contenuto: NON VALIDA", nullptr},
    {"dss/dss-2011/cades-enveloping.pkcs7", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/dss-2011/cades-tstv2-detached.p7s", "dss/strings/aaa.txt", Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/dss-667/BER_reordered_prova.txt.p7m", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"dss/dss-667/DER_reordered_prova.txt.p7m", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"dss/dss-768/FD1&FD2&FEA.pdf.p7m", nullptr, Verdict::Verifies, 3, "Firme: 3", nullptr},
    {"dss/dss-916/test.txt.signed_Certipost-2048.detached.old.p7s", "dss/dss-916/test.txt",
     Verdict::Verifies, 3,
     "  Certificato di firma: signing-certificate-v2 corrisponde al certificato", nullptr},
    {"dss/dss-951/NexU-CAdES-B-B-Detached-Sha512.p7m", nullptr, Verdict::NeedsContent, 2,
     "La firma è separata dal contenuto", nullptr},
    {"dss/dss2059.p7s", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/evidence-record/C-B-B-basic-der.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/evidence-record/C-B-B-detached.p7s", "dss/evidence-record/sample.zip", Verdict::Verifies,
     3, nullptr, nullptr},
    {"dss/evidence-record/C-E-ERS-basic-invalid-sig.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss/evidence-record/C-E-ERS-detached-ber.p7s", "dss/evidence-record/TestDataLogo.png",
     Verdict::Verifies, 9, "VALIDA come firma PKCS#7", nullptr},
    {"dss/evidence-record/C-E-ERS-detached.p7s", "dss/strings/hello-world-bang.txt",
     Verdict::Verifies, 3, nullptr, nullptr},
    {"dss/evidence-record/Double-C-B-B-basic.p7m", nullptr, Verdict::Verifies, 3, "Firme: 2",
     nullptr},
    {"dss/evidence-record/Double-C-E-ERS-detached_hashtree_renewal.p7m",
     "dss/strings/hello-world-3bang.txt", Verdict::Verifies, 3, "Firme: 2", nullptr},
    {"dss/malformed-cades.p7m", nullptr, Verdict::Unreadable, 4, "non è un file firmato leggibile",
     nullptr},
    {"dss/no-key-info-cert.pkcs7", nullptr, Verdict::Fails, 1,
     "  Problema: certificato del firmatario assente nel file", nullptr},
    {"dss/signedFile.pdf.p7s", nullptr, Verdict::Verifies, 3, "    Controfirma 3.1.1: VALIDA",
     nullptr},
    {"dss/wrongContentHints.p7m", nullptr, Verdict::Verifies, 3, "  Controfirma 1.1: VALIDA",
     nullptr},
    {"dss-plugtest2014/AT/Signature-C-AT-1.p7", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"dss-plugtest2014/AT/Signature-C-AT-10.p7", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"dss-plugtest2014/AT/Signature-C-AT-11.p7", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/AT/Signature-C-AT-12.p7", nullptr, Verdict::Verifies, 9,
     "VALIDA come firma PKCS#7", nullptr},
    {"dss-plugtest2014/AT/Signature-C-AT-4.p7", nullptr, Verdict::Verifies, 3,
     "  Firma: verificata", nullptr},
    {"dss-plugtest2014/BG_BOR/Signature-C-BG_BOR-1.p7m", nullptr, Verdict::Verifies, 9,
     "VALIDA come firma PKCS#7", nullptr},
    {"dss-plugtest2014/BG_BOR/Signature-C-BG_BOR-2.p7m", nullptr, Verdict::Verifies, 1,
     "  Certificato di firma: attributo signing-certificate-v2 illeggibile",
     kUnreadableSigningCertificate},
    {"dss-plugtest2014/BG_BOR/Signature-C-BG_BOR-3.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/BG_IS/Signature-C-BG_IS-1.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/CZ/Signature-C-CZ-2.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/DE_CRY/Signature-C-DE_CRY-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/ES/Signature-C-ES-19.csig", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/ES/Signature-C-ES-10.csig", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/ES_MIN/Signature-C-ES_MIN-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/ETSI/Signature-C-ETSI-2.p7m", nullptr, Verdict::Fails, 1,
     "  Firma: NON VALIDA", nullptr},
    {"dss-plugtest2014/FR_GEM/Signature-C-FR_GEM-1.p7m", nullptr, Verdict::Fails, 1,
     "  Firma: NON VALIDA", nullptr},
    {"dss-plugtest2014/HR_FIN/Signature-C-HR_FIN-1.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/HU_POL/Signature-C-HU_POL-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT/Signature-C-IT-1.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/IT/Signature-C-IT-10.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/IT/Signature-C-IT-11.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/IT_DIF/Signature-C-IT_DIF-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_ETSI/Signature-C-IT_ETSI-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_INF/Signature-C-IT_INF-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_INF/Signature-C-IT_INF-5.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_INS/Signature-C-IT_INS-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_LOM/Signature-C-IT_LOM-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_NAM/Signature-C-IT_NAM-1.p7m", nullptr, Verdict::Fails, 1,
     "  Firma: NON VALIDA", nullptr},
    {"dss-plugtest2014/IT_NAM/Signature-C-IT_NAM-3.p7m", nullptr, Verdict::Fails, 1,
     "  Controfirma 1.1: NON VALIDA", nullptr},
    {"dss-plugtest2014/IT_NOT/Signature-C-IT_NOT-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/IT_NOT/Signature-C-IT_NOT-3.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/PL_UNI/Signature-C-PL_UNI-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/PT_MUL/Signature-C-PT_MUL-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/RO/Signature-C-RO-3.p7s", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/RO_TRA/Signature-C-RO_TRA-1.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"dss-plugtest2014/SK/Signature-C-SK-1.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/SK/Signature-C-SK-16.p7s", "dss-plugtest2014/SK/data/data.txt",
     Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/SK/Signature-C-SK-17.p7s", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"dss-plugtest2014/SK_DIS/Signature-C-SK_DIS-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"dss-plugtest2014/SK_DIT/Signature-C-SK_DIT-1.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"fatturaelettronica-net/IT02182030391_31.Base64.CRLF.xml.p7m", nullptr, Verdict::Verifies, 3,
     "  Firmatario: STEFANO GARDINI", nullptr},
    {"fatturaelettronica-net/IT02182030391_31.Base64.xml.p7m", nullptr, Verdict::Verifies, 3,
     "  Firmatario: STEFANO GARDINI", nullptr},
    {"fatturaelettronica-net/IT02182030391_31.xml.p7m", nullptr, Verdict::Verifies, 3,
     "  Firmatario: STEFANO GARDINI", nullptr},
    {"fatturaelettronica-net/IT02182030391_31_tampered.Base64.xml.p7m", nullptr,
     Verdict::Unreadable, 4, "non è un file firmato leggibile", nullptr},
    {"fatturaelettronica-net/IT02182030391_31_tampered.xml.p7m", nullptr, Verdict::Unreadable, 4,
     "non è un file firmato leggibile", nullptr},
    {"fatturaelettronicaphp/IT00484960588_ERKHK.xml.p7m", nullptr, Verdict::Verifies, 3, nullptr,
     nullptr},
    {"parer/328730788_C3", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades+cades_crl_non_conforme.pdf.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades_T_1.pdf.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades_T_1.pdf.p7m.tsr", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"parer/cades_bes+pades_t.pdf.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades_bes.pdf.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades_bes.xml.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/cades_bes_controfirma.doc.p7m", nullptr, Verdict::Verifies, 3,
     "  Controfirma 1.1: VALIDA", nullptr},
    {"parer/cades_bes_controfirma_cades_t.pdf.p7m", nullptr, Verdict::Verifies, 3,
     "  Controfirma 1.1: VALIDA", nullptr},
    {"parer/cades_bes_errore_critto.p7m", nullptr, Verdict::Fails, 1, "  Firma: NON VALIDA",
     nullptr},
    {"parer/cavor.xml.p7m", nullptr, Verdict::Verifies, 3,
     "Dopo i dati firmati: 1 byte di riempimento (zeri o fine riga), ignorati", nullptr},
    {"parer/firma.tsr.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"parer/p7m_b64.xml.p7m", nullptr, Verdict::Verifies, 9, "VALIDA come firma PKCS#7", nullptr},
    {"parer/p7m_md5.pdf.p7m", nullptr, Verdict::Verifies, 10,
     "NON AFFIDABILE per l'algoritmo di impronta", kWeakDigest},
    {"parer/p7m_pem_sha256.pdf.p7m", nullptr, Verdict::Verifies, 9, "VALIDA come firma PKCS#7",
     nullptr},
    {"parer/pades_non_conforme.pdf", nullptr, Verdict::Verifies, 9, "VALIDA come firma PKCS#7",
     nullptr},
    {"php-p7m-reader/OK.txt.p7m", nullptr, Verdict::Verifies, 3,
     "Dopo i dati firmati: 1 byte di riempimento (zeri o fine riga), ignorati", nullptr},
    {"php-p7m-reader/TAMPERED.txt.p7m", nullptr, Verdict::Unreadable, 4,
     "non è un file firmato leggibile", nullptr},
    {"p7m-reader/comune-ceva.pdf.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
    {"p7m-reader/ispra-atto-aggiuntivo.p7m", nullptr, Verdict::Verifies, 3, nullptr, nullptr},
};

} // namespace

// Returns a reference to the one table, which lives as long as the program, so callers may keep
// pointers to its rows. The table is filled during static initialization: do not call this from
// the initializer of a global in another source file, where the order is not fixed.
const std::vector<RealFile>& realFiles()
{
    return kRealFiles;
}

// Turns a path from the table into one that can be opened. A null content field must not be passed
// through here: fromUtf8() makes an empty string of it and the result would be the folder itself,
// which opensslVerdict() would take for a content file. Pass that function an empty string
// instead.
QString realFilePath(const char* path)
{
    // VAKI_REALFILES has to be a string literal set at build time, because it is joined to the "/"
    // by the preprocessor's literal concatenation. The paths are decoded as UTF-8, whatever the
    // locale.
    return QStringLiteral(VAKI_REALFILES "/") + QString::fromUtf8(path);
}

// Brings vakifirma's exit status to the scale opensslVerdict() uses. The mapping loses detail on
// purpose of comparison: several statuses share a verdict, so a test that cares about trust or the
// CAdES profile must compare the status itself.
Verdict verdictOfExit(int exitCode)
{
    // Statuses 0 and 3 can share a verdict because opensslVerdict() passes -noverify, which leaves
    // the certificate chain out of openssl's answer as well.
    switch (exitCode) {
    case 0: // valid, the issuer trusted
    case 3: // valid, the issuer not among the trusted authorities
    case 9: // valid PKCS#7, not CAdES-BES: openssl does not ask for CAdES either
        return Verdict::Verifies;
    case 1:
        return Verdict::Fails;
    case 2:
        return Verdict::NeedsContent;
    // Kept apart from both Verifies and Fails. opensslVerdict() never returns WeakDigest, so a
    // file with this status always differs from openssl and needs a reason in its row, as
    // parer/p7m_md5.pdf.p7m has.
    case 10:
        return Verdict::WeakDigest;
    // Status 4, which the table expects for unreadable files, arrives here together with every
    // status not listed above.
    default:
        return Verdict::Unreadable;
    }
}

// Gives the wording for a verdict in messages. The result is a string literal, so the caller
// neither frees it nor has to copy it.
const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Verifies:
        return "verifies";
    case Verdict::Fails:
        return "does not verify";
    case Verdict::NeedsContent:
        return "needs its content";
    case Verdict::Unreadable:
        return "unreadable";
    case Verdict::WeakDigest:
        return "verifies with a digest no longer trusted";
    }
    // Reached only by a value that none of the cases names. The switch has no default, which lets
    // a compiler with enum warnings on point out a newly added verdict that has no wording here.
    return "?";
}

// Follows the same pattern as verdictName(), with "?" for a value outside the cases.
const char* formName(Form form)
{
    switch (form) {
    case Form::Binary:
        return "binary";
    case Form::Base64:
        return "base 64";
    case Form::Pem:
        return "PEM";
    }
    return "?";
}

// Tells the form from the start of the bytes alone; nothing is decoded or validated. Base 64 is
// the fallback, so empty input and arbitrary text are both reported as Base64, and a caller finds
// out only when the decoded bytes are used.
Form formOf(const QByteArray& bytes)
{
    // A CMS object starts with an ASN.1 SEQUENCE, whose tag byte is 0x30. That byte is also the
    // character '0', but base 64 text of such an object does not start with it: the bytes 30 82
    // encode to "MI". The test looks at the untrimmed bytes, since binary data must not have white
    // space removed.
    if (bytes.startsWith('\x30'))
        return Form::Binary;
    // Trimming lets blank lines or spaces precede the PEM header. The label after BEGIN is not
    // looked at, so PKCS7 and CMS framing count alike.
    return bytes.trimmed().startsWith("-----BEGIN") ? Form::Pem : Form::Base64;
}

// Returns the bytes of the object whatever form the file had. Binary input comes back unchanged.
// Nothing here reports bad input: fromBase64() in its default mode skips characters outside the
// alphabet instead of failing, so the result may be empty or not a CMS object.
QByteArray binaryOf(const QByteArray& bytes)
{
    switch (formOf(bytes)) {
    case Form::Binary:
        return bytes;
    case Form::Base64:
        // The same skipping takes care of line ends, so text broken with LF or with CRLF decodes
        // to the same bytes without being cleaned first.
        return QByteArray::fromBase64(bytes);
    // PEM needs its framing removed first, which is done after the switch.
    case Form::Pem:
        break;
    }
    // Collects the base 64 text between the framing lines. With "-----BEGIN CMS-----", "MIIB" and
    // "-----END CMS-----" on three lines, body becomes "MIIB" and decodes to the bytes 30 82 01.
    QByteArray body;
    // The framing lines have to go before decoding: their dashes would be skipped, but letters
    // such as those of BEGIN belong to the base 64 alphabet and would be decoded as data.
    // trimmed() also takes off the '\r' that splitting at '\n' leaves on CRLF files.
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.startsWith("-----"))
            body += line.trimmed();
    // The lines are decoded as one string, because a line's length need not be a multiple of four
    // characters and decoding line by line could cut a group in two.
    return QByteArray::fromBase64(body);
}

// Reads a whole file into memory. A file that cannot be opened and an empty one both give an empty
// array, so a caller that must tell them apart has to check the path itself.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Opened without the Text flag, so that line ends in signed data are not translated; the file
    // closes when it goes out of scope.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs "openssl cms -verify" on a file and reduces the answer to a verdict. An empty content means
// that no separate content is supplied, so a detached signature then comes out as NeedsContent.
// said must not be null; it receives openssl's error output, but only once the process has ended
// normally. On the earlier returns it keeps what it held before.
Verdict opensslVerdict(const QString& signedFile, const QString& content, QByteArray* said)
{
    // openssl takes base 64 only inside PEM framing: an unframed file goes
    // to it decoded.
    const QByteArray bytes = readAll(signedFile);
    // Declared at function level, not inside the branch below, because the file is deleted when
    // this object is destroyed and openssl still has to read it by name.
    QTemporaryFile decoded;
    QString input = signedFile;
    // Base 64 is announced as DER too, since what openssl gets in that case is the decoded copy.
    const char* inform = formOf(bytes) == Form::Pem ? "PEM" : "DER";
    if (formOf(bytes) == Form::Base64) {
        // The flush matters: openssl opens the file by name in another process and would miss
        // bytes still in this object's buffer. An empty array writes 0 bytes, which is not an
        // error here, so a signed file that could not be read goes on to openssl as an empty
        // input.
        if (!decoded.open() || decoded.write(binaryOf(bytes)) < 0 || !decoded.flush())
            return Verdict::Unreadable;
        // A temporary file gets its actual name when it is opened, so the name is asked for only
        // now.
        input = decoded.fileName();
    }
    // -noverify leaves out the check of the signer's certificate chain, so expired or unknown
    // issuers do not turn a correct signature into a failure. -binary stops openssl from
    // converting line ends to CRLF, which would change the digest of a detached content such as a
    // text file. The extracted content is thrown away, as only the exit code and the messages
    // count.
    QStringList arguments = {"cms",  "-verify", "-noverify", "-binary", "-inform",
                             inform, "-in",     input,       "-out",    "/dev/null"};
    // Passed only when there is a separate file, because the option needs a file name after it.
    if (!content.isEmpty())
        arguments << "-content" << content;
    // The arguments go to the program as a list, with no shell in between, so a name from the
    // table such as "FD1&FD2&FEA.pdf.p7m" needs no quoting.
    QProcess openssl;
    openssl.start("openssl", arguments);
    // Covers an openssl that could not be started, one still running after 60 seconds and one that
    // crashed. All three give Unreadable, the same verdict as a malformed file; what sets them
    // apart is that said has not been written.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit)
        return Verdict::Unreadable;
    *said = openssl.readAllStandardError();
    // The exit code alone is not enough: code 4 covers several outcomes, and the message text
    // separates them.
    switch (openssl.exitCode()) {
    case 0:
        return Verdict::Verifies;
    // The missing content is looked for first, because a detached signature checked without its
    // content has not been proved false. The table expects this for
    // NexU-CAdES-B-B-Detached-Sha512.p7m, where vakifirma's status 2 gives the same verdict.
    case 4: // the object was read; a verification step failed
        if (said->contains("no content"))
            return Verdict::NeedsContent;
        // An object that openssl can parse but whose type it cannot verify counts as unreadable,
        // so that Fails is left for the other verification errors, such as a wrong signature or
        // digest or a signer certificate that is not in the file.
        return said->contains("unsupported content type") ? Verdict::Unreadable : Verdict::Fails;
    default: // 2: the input is not a CMS object openssl can read
        return Verdict::Unreadable;
    }
}
