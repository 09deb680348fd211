/*
 * Writes a Verification as indented Italian text. printVerification gives the facts of the file,
 * then a block for each signer through printSigner, which calls itself for the counter-signers,
 * and last the outcome. Verdicts are not read from a stored field but computed from the reports
 * while printing, by the same verdict() and verdictOf that other callers use, so a change to those
 * rules shows here without further work.
 */
#include "signing/verifyreport.h"

#include "verification/revocationcheck.h"

namespace kv::sign {
namespace {

const char* checked(bool ok)
{
    return ok ? "verificata" : "NON VALIDA";
}

// The library's words for the status, and for a revocation what it means
// for this signature.
std::string revocationLine(const SignerReport& signer)
{
    // For a revocation at second 1000: a signature made at 1000, or undated, is called later than
    // it; one made at 999 is called earlier, and "resta valida" is added unless, say, its digest
    // is wrong.
    std::string line = trevel::revocationText(signer.revocation);
    // "resta valida" only for a signature nothing else makes invalid.
    if (signer.revocation.status == trevel::RevocationStatus::Revoked)
        line += signedAfterRevocation(signer) ? "; la firma è successiva alla revoca"
                : signer.verdict() == SignerVerdict::Invalid
                    ? "; la firma è anteriore alla revoca"
                    : "; la firma è anteriore alla revoca e resta valida";
    return line;
}

void printSigner(std::ostream& out, const SignerReport& signer, int depth)
{
    // Two spaces for each level: a counter-signature of a file's signer has depth 1, so its
    // heading starts after 2 spaces and its details after 4.
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string inner = indent + "  ";
    out << indent << (depth == 0 ? "Firma " : "Controfirma ") << signer.label << ": "
        << signerVerdictText(signer.verdict()) << '\n';
    if (!signer.problem.empty())
        out << inner << "Problema: " << signer.problem << '\n';
    // These values come from the certificate. Without one, the lines would show an empty issuer
    // and call it untrusted though none was examined.
    if (signer.certificateFound) {
        out << inner << "Firmatario: " << (signer.name.empty() ? "(nome assente)" : signer.name)
            << '\n';
        if (!signer.taxCode.empty())
            out << inner << "Codice fiscale: " << signer.taxCode << '\n';
        out << inner << "Emittente: " << signer.issuer
            << (signer.trusted ? " (fidato)" : " (NON fra le autorità fidate)") << '\n';
    }
    // Stands outside the certificate's blocks because the time comes from the signer's own
    // attributes and is known even when the certificate is absent.
    out << inner << "Data di firma: " << signer.signingTime.value_or("non indicata") << '\n';
    if (signer.certificateFound) {
        out << inner << "Firma: " << checked(signer.signatureValid) << '\n';
        // A counter-signature digests the signature value it is attached to, not the content,
        // hence the other wording below the top level.
        out << inner << (depth == 0 ? "Impronta del contenuto: " : "Impronta della firma: ")
            << checked(signer.digestValid) << '\n';
        out << inner << "Certificato di firma: " << signer.certRefText << '\n';
        out << inner << "Revoca: " << revocationLine(signer) << '\n';
        // weakDigestOf names SHA-1 just for signing times past its last permitted second, so the
        // date in the message fits; the older digests are refused at any time and get the undated
        // wording.
        if (!signer.weakDigest.empty())
            out << inner << "Algoritmo di impronta: " << signer.weakDigest
                << (signer.weakDigest == "SHA-1"
                        ? ", non più ammesso per le firme dal 1° luglio 2011"
                        : ", non ammesso per le firme")
                << '\n';
    }
    for (const SignerReport& counter : signer.counterSigners)
        printSigner(out, counter, depth + 1);
}

} // namespace

const char* signerVerdictText(SignerVerdict verdict)
{
    // Valid leaves the switch for the final return, which also gives a value outside the
    // enumeration a text. Having no default lets the compiler warn when a new enumerator is not
    // handled.
    switch (verdict) {
    case SignerVerdict::Valid:
        break;
    case SignerVerdict::NotCades:
        return "VALIDA come firma PKCS#7, ma non CAdES-BES";
    case SignerVerdict::WeakAlgorithm:
        return "NON AFFIDABILE per l'algoritmo di impronta";
    case SignerVerdict::Invalid:
        return "NON VALIDA";
    case SignerVerdict::NotChecked:
        return "NON CONTROLLATA: revoca del certificato non verificabile";
    }
    return "VALIDA";
}

const char* verdictText(Verdict verdict)
{
    // Worded for the file as a whole: one signer or counter-signer is enough for any outcome but
    // Valid, so the texts say that not all signatures pass, not that none does.
    switch (verdict) {
    case Verdict::Valid:
        break;
    case Verdict::Untrusted:
        return "tutte le firme sono valide, ma non tutti gli emittenti sono fidati";
    case Verdict::NotCades:
        return "le firme sono valide come PKCS#7, ma non tutte sono CAdES-BES (manca "
               "l'attributo signing-certificate)";
    case Verdict::WeakAlgorithm:
        return "le firme corrispondono al contenuto, ma non tutte sono affidabili: algoritmo di "
               "impronta non più ammesso";
    case Verdict::Invalid:
        return "il file contiene firme NON VALIDE";
    case Verdict::NotChecked:
        return "le firme corrispondono al contenuto, ma non è stato possibile verificare la "
               "revoca di tutti i certificati: firme non controllate";
    }
    return "tutte le firme sono valide e gli emittenti fidati";
}

// Prints neither `error` nor `failure`: a result made by failure() would read as zero signatures
// with an invalid outcome, so a failure is for the caller to handle before printing.
void printVerification(std::ostream& out, const std::string& path, const Verification& verification)
{
    out << "File: " << path << '\n';
    out << "Contenuto: " << (verification.detached ? "separato" : "incluso nel file") << '\n';
    if (verification.trailingPadding > 0)
        out << "Dopo i dati firmati: " << verification.trailingPadding
            << " byte di riempimento (zeri o fine riga), ignorati\n";
    out << "Firme: " << verification.signers.size() << '\n';
    for (const SignerReport& signer : verification.signers) {
        out << '\n';
        printSigner(out, signer, 0);
    }
    out << '\n';
    out << "Esito: " << verdictText(verdictOf(verification)) << '\n';
}

} // namespace kv::sign
