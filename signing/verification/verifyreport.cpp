#include "signing/verifyreport.h"

namespace kv::sign {
namespace {

const char* checked(bool ok)
{
    return ok ? "verificata" : "NON VALIDA";
}

void printSigner(std::ostream& out, const SignerReport& signer, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string inner = indent + "  ";
    out << indent << (depth == 0 ? "Firma " : "Controfirma ") << signer.label << ": "
        << (signer.valid() ? "VALIDA" : "NON VALIDA") << '\n';
    if (!signer.problem.empty())
        out << inner << "Problema: " << signer.problem << '\n';
    if (signer.certificateFound) {
        out << inner << "Firmatario: " << (signer.name.empty() ? "(nome assente)" : signer.name)
            << '\n';
        if (!signer.taxCode.empty())
            out << inner << "Codice fiscale: " << signer.taxCode << '\n';
        out << inner << "Emittente: " << signer.issuer
            << (signer.trusted ? " (fidato)" : " (NON fra le autorità fidate)") << '\n';
    }
    out << inner << "Data di firma: " << signer.signingTime.value_or("non indicata") << '\n';
    if (signer.certificateFound) {
        out << inner << "Firma: " << checked(signer.signatureValid) << '\n';
        out << inner << (depth == 0 ? "Impronta del contenuto: " : "Impronta della firma: ")
            << checked(signer.digestValid) << '\n';
        out << inner << "Certificato di firma: " << signer.certRefText << '\n';
    }
    for (const SignerReport& counter : signer.counterSigners)
        printSigner(out, counter, depth + 1);
}

} // namespace

void printVerification(std::ostream& out, const std::string& path, const Verification& verification)
{
    out << "File: " << path << '\n';
    out << "Contenuto: " << (verification.detached ? "separato" : "incluso nel file") << '\n';
    out << "Firme: " << verification.signers.size() << '\n';
    for (const SignerReport& signer : verification.signers) {
        out << '\n';
        printSigner(out, signer, 0);
    }
    out << '\n';
    switch (verdictOf(verification)) {
    case Verdict::Valid:
        out << "Esito: tutte le firme sono valide e gli emittenti fidati\n";
        break;
    case Verdict::Untrusted:
        out << "Esito: tutte le firme sono valide, ma non tutti gli emittenti sono fidati\n";
        break;
    case Verdict::Invalid:
        out << "Esito: il file contiene firme NON VALIDE\n";
        break;
    }
}

} // namespace kv::sign
