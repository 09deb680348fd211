/*
 * Turns the engine's report on a signer into one outcome, a sentence explaining it, and the words
 * and icon that show it. `judgeSigner` walks an ordered table of rules and stops at the first
 * match, while a second table maps each outcome to its look. The revocation texts are built
 * separately, from the same report, and say more than the outcome does. Sentences are stored
 * untranslated in the tables and translated when asked for, under the "SignerOutcome" context that
 * marks them.
 */
#include "signedfiles/outcome.h"

#include <iterator>

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

#include "dialogs/revocationwords.h"

namespace {

using kv::sign::SignerReport;
using trevel::RevocationStatus;

// The engine judges the revocation against the signing time: a revoked
// certificate makes the signer invalid only when it signed after it.
bool revokedBeforeSigning(const SignerReport& s)
{
    // Shared by the rule table and the revocation text, so that the outcome and the words beside
    // it cannot disagree about which came first.
    return kv::sign::signedAfterRevocation(s);
}

// One reason a signature is not (fully) good, tried in order: the first
// that applies gives the outcome and the sentence. A new verdict of the
// engine is one more row here.
struct Rule
{
    // A plain function pointer, so the lambdas in the table can capture nothing: what a rule needs
    // must come in through these two arguments.
    bool (*applies)(const SignerReport& signer, bool contentMissing);
    SignerOutcome outcome;
    // Marked for translation in the table but still the source text; judgeSigner translates it.
    const char* reason;
};

// Order decides the result. A missing document comes first because the signers were then checked
// against nothing, and a digest mismatch would wrongly read as a modified document. The reasons
// that make a signature invalid follow, then the milder ones. A signer with a weak digest and an
// untrusted issuer gets WeakAlgorithm, which does not count as valid; with the issuer's rule first
// it would get UntrustedIssuer, which does.
const Rule rules[] = {
    {[](const SignerReport&, bool missing) { return missing; }, SignerOutcome::NotChecked,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "Il documento firmato non è stato indicato: la firma non è stata "
                       "confrontata con alcun documento.")},
    {[](const SignerReport& s, bool) { return !s.certificateFound; }, SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome", "Il certificato del firmatario non è nel file: la firma "
                                        "non può essere controllata.")},
    {[](const SignerReport& s, bool) { return !s.digestValid; }, SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "Il documento è stato modificato dopo la firma: la sua impronta non "
                       "corrisponde a quella firmata.")},
    {[](const SignerReport& s, bool) { return !s.signatureValid; }, SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome", "Il valore della firma non corrisponde ai dati firmati: "
                                        "la firma è stata alterata o non è di questo "
                                        "certificato.")},
    {[](const SignerReport& s, bool) {
         // Absent is not listed here: a signature without the reference has a milder rule of its
         // own further down.
         return s.certReference == kv::sign::CertReference::Mismatch ||
                s.certReference == kv::sign::CertReference::Unreadable;
     },
     SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "Il riferimento al certificato di firma contenuto nella firma non "
                       "corrisponde al certificato del firmatario.")},
    {[](const SignerReport& s, bool) { return s.certValidAtSigningTime == false; },
     SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome", "Il certificato del firmatario non era valido (scaduto "
                                        "o non ancora valido) al momento della firma.")},
    {[](const SignerReport& s, bool) { return revokedBeforeSigning(s); }, SignerOutcome::NotValid,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "Il certificato del firmatario è stato revocato dalla sua autorità prima "
                       "del momento della firma: la firma non è valida.")},
    {[](const SignerReport& s, bool) { return !s.weakDigest.empty(); },
     SignerOutcome::WeakAlgorithm,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "L'impronta della firma usa un algoritmo (MD5, o SHA-1 dopo la data in cui "
                       "ha smesso di essere accettato) che non garantisce più il documento.")},
    {[](const SignerReport& s, bool) { return s.certReference == kv::sign::CertReference::Absent; },
     SignerOutcome::NotCades,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "La firma è valida come firma PKCS#7, ma non contiene il riferimento al "
                       "certificato di firma richiesto dalle firme CAdES-BES.")},
    // After a missing attribute, as in the engine's verdict. An untrusted
    // issuer's signer is never asked about: its own rule below comes first.
    {[](const SignerReport& s, bool) {
         // Without the `trusted` test, a signer of an unknown issuer whose revocation cannot be
         // checked would stop here and never reach the rule about the issuer.
         return s.trusted && s.revocation.status == RevocationStatus::NotCheckable;
     },
     SignerOutcome::RevocationUnknown,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "Non è stato possibile sapere se il certificato del firmatario è stato "
                       "revocato (l'autorità non ha risposto, o il certificato non indica dove "
                       "chiederlo): la firma non è stata controllata fino in fondo.")},
    {[](const SignerReport& s, bool) { return !s.trusted; }, SignerOutcome::UntrustedIssuer,
     QT_TRANSLATE_NOOP("SignerOutcome",
                       "L'emittente del certificato non è nell'elenco delle autorità di "
                       "certificazione fidate.")},
};

// How one outcome is shown: its short words, untranslated, and an icon named by role, so that the
// current style supplies the picture.
struct Look
{
    SignerOutcome outcome;
    const char* words;
    QStyle::StandardPixmap icon;
};

// Looked up by outcome, so the order is free except for the last row, which lookOf falls back on.
const Look looks[] = {
    {SignerOutcome::Valid, QT_TRANSLATE_NOOP("SignerOutcome", "Firma valida"),
     QStyle::SP_DialogApplyButton},
    {SignerOutcome::UntrustedIssuer,
     QT_TRANSLATE_NOOP("SignerOutcome", "Firma valida, emittente non fidato"),
     QStyle::SP_MessageBoxWarning},
    {SignerOutcome::NotCades,
     QT_TRANSLATE_NOOP("SignerOutcome", "Firma PKCS#7 valida, non CAdES-BES"),
     QStyle::SP_MessageBoxInformation},
    {SignerOutcome::WeakAlgorithm,
     QT_TRANSLATE_NOOP("SignerOutcome", "Algoritmo non più accettabile"), QStyle::SP_BrowserStop},
    {SignerOutcome::NotChecked,
     QT_TRANSLATE_NOOP("SignerOutcome", "Non verificata: manca il documento"),
     QStyle::SP_MessageBoxQuestion},
    {SignerOutcome::RevocationUnknown,
     QT_TRANSLATE_NOOP("SignerOutcome", "Non verificata: revoca non controllata"),
     QStyle::SP_MessageBoxQuestion},
    // Last: what an outcome without a look of its own shows.
    {SignerOutcome::NotValid, QT_TRANSLATE_NOOP("SignerOutcome", "Firma non valida"),
     QStyle::SP_MessageBoxCritical},
};

// Returns a reference into the static table, valid for the whole run.
const Look& lookOf(SignerOutcome outcome)
{
    for (const Look& look : looks)
        if (look.outcome == outcome)
            return look;
    // An outcome added without a row is shown as not valid rather than as something better.
    return looks[std::size(looks) - 1];
}

} // namespace

// A signer can have several defects, but the first matching rule alone is reported: with the
// certificate missing from the file and the digest wrong, the sentence speaks of the certificate.
SignerJudgement judgeSigner(const SignerReport& signer, bool contentMissing)
{
    for (const Rule& rule : rules)
        if (rule.applies(signer, contentMissing))
            return {rule.outcome, QCoreApplication::translate("SignerOutcome", rule.reason)};
    // No rule applied: the signature is good and there is nothing to explain, so the reason is
    // empty. The PDF report leaves out its row on that account.
    return {SignerOutcome::Valid, QString()};
}

QString outcomeWords(SignerOutcome outcome)
{
    return QCoreApplication::translate("SignerOutcome", lookOf(outcome).words);
}

// Adds to the general revocation words how the revocation relates to the signing, which only makes
// sense for a revoked certificate; other statuses are returned as they are.
QString revocationStatus(const SignerReport& signer)
{
    QString status = revocationWords(signer.revocation);
    // Three endings. Signed after the revocation: said so. Signed before it, but invalid for
    // another reason such as a modified document: only the order is told. Signed before it and not
    // invalid: the signature is also said to remain valid.
    if (signer.revocation.status == RevocationStatus::Revoked)
        // "resta valida" only for a signature nothing else makes invalid.
        status +=
            revokedBeforeSigning(signer)
                ? QCoreApplication::translate("SignerOutcome",
                                              "; la firma è successiva alla revoca")
            : signer.verdict() == kv::sign::SignerVerdict::Invalid
                ? QCoreApplication::translate("SignerOutcome", "; la firma è anteriore alla revoca")
                : QCoreApplication::translate("SignerOutcome",
                                              "; la firma è anteriore alla revoca e resta valida");
    return status;
}

QString revocationLine(const SignerReport& signer)
{
    return QCoreApplication::translate("SignerOutcome", "Stato di revoca: %1")
        .arg(revocationStatus(signer));
}

// Needs a running QApplication, since the icon comes from its style.
QIcon outcomeIcon(SignerOutcome outcome)
{
    return QApplication::style()->standardIcon(lookOf(outcome).icon);
}

// UntrustedIssuer and NotCades count because the signature itself checked out. RevocationUnknown,
// NotChecked and WeakAlgorithm do not, though none of them is NotValid. A new outcome is not
// counted until it is named here.
bool countsAsValid(SignerOutcome outcome)
{
    return outcome == SignerOutcome::Valid || outcome == SignerOutcome::UntrustedIssuer ||
           outcome == SignerOutcome::NotCades;
}
