#include "commands.h"

#include <iostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "adminlist/adminlist.h"
#include "app/handproxies.h"
#include "cardlib/device/outcome.h"
#include "cardlib/device/pinpolicy.h"
#include "cardlib/kvP11.h"
#include "cardlib/kverrors.h"
#include "dialogs/exception.h"
#include "exitcodes.h"
#include "keychoice.h"
#include "pinentry.h"
#include "progressbar.h"
#include "signing/engine.h"
#include "signing/kvsign.h"
#include "signing/signedsummary.h"
#include "signing/verification.h"
#include "signing/verifyreport.h"
#include "tokensession.h"
#include "trevel_revocation.h"
#include "verdictexit.h"
#include "verify/tv.h"

namespace vakifirma {
namespace {

using kv::device::PinAdvice;
using kv::device::Secret;

int fail(const std::string& message, int exit)
{
    std::cerr << "vakifirma: " << message << '\n';
    return exit;
}

// The reason a file cannot be read as the input of an operation; empty when
// it can.
std::string unreadable(const std::string& path, const char* what)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return std::string("Il file ") + what + " " + path + " non esiste o non è accessibile";
    if (!S_ISREG(info.st_mode))
        return std::string("Il file ") + what + " " + path + " non è un file regolare";
    if (access(path.c_str(), R_OK) != 0)
        return std::string("Il file ") + what + " " + path + " non è leggibile";
    return {};
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

const char kOneTryLeft[] = "resta un solo tentativo e un altro PIN errato blocca il PIN";
const char kUnblock[] = "per sbloccarlo usare \"Sblocco PIN\" di VaKi Util con il PUK";

// The last try is used only by choice: the typist's answer, or --final-try
// given beforehand. A script cannot be asked, and without --final-try its
// run stops before the PIN goes to the device.
int finalTryChosen(const Options& options)
{
    if (options.pinFd && !options.finalTry)
        return fail(std::string("PIN non inviato: ") + kOneTryLeft +
                        ". Per usare l'ultimo tentativo con --pin-fd aggiungere --final-try",
                    ExitPin);
    std::cerr << "vakifirma: attenzione: " << kOneTryLeft
              << " (si sblocca con il PUK in VaKi Util)\n";
    if (options.finalTry)
        return ExitOk;
    std::string answer;
    const std::string error = askOnTerminal("Usare l'ultimo tentativo? [s/N] ", answer);
    if (!error.empty())
        return fail(error, ExitPin);
    if (!meansYes(answer))
        return fail("Operazione annullata: PIN non inviato al dispositivo", ExitPin);
    return ExitOk;
}

// What the token says before the PIN is read (see the card library's PIN
// advice: a LOCKED flag alone stops nothing).
int checkPinBeforeLogin(const Options& options)
{
    switch (kv::device::pinAdvice(Secret::Pin, kv::device::pinFlags())) {
    case PinAdvice::AskFinalTry:
        return finalTryChosen(options);
    case PinAdvice::WarnCountLow:
        std::cerr << "vakifirma: attenzione: il dispositivo segnala che sono già stati digitati "
                     "PIN errati; restano pochi tentativi prima del blocco del PIN\n";
        break;
    default:
        break;
    }
    return ExitOk;
}

// What is true of the PIN after the refused `login`, for the end of the
// message; empty when nothing more is known.
std::string pinStateAfterRefusal(const kv::device::Outcome& login)
{
    const std::optional<unsigned long> flags =
        kv::device::countersTellMore(login.rv) ? kv::device::pinFlags() : std::nullopt;
    switch (kv::device::pinAdvice(Secret::Pin, flags, login.rv)) {
    case PinAdvice::WasBlocked:
        return std::string("; ") + kUnblock;
    case PinAdvice::NowBlocked:
        return std::string("; il PIN ora è bloccato: ") + kUnblock;
    case PinAdvice::OneTryLeft:
        return std::string("; ") + kOneTryLeft;
    default:
        return {};
    }
}

// Everything before the signing itself: the device of the chosen reader, the
// key, the PIN. ExitOk when the session is open and logged in.
int openAndLogin(const Options& options, DeviceSession& session, KeyChoice& key)
{
    const std::string reader = chosenReader(options.reader);
    if (reader.empty())
        return fail("Nessun lettore impostato: sceglierlo in VaKi Util oppure indicarlo con "
                    "--reader",
                    ExitDevice);
    const std::string opened = session.open(reader);
    if (!opened.empty())
        return fail(opened, ExitDevice);
    key = chooseKey(options.keyId);
    if (!key.error.empty())
        return fail(key.error, ExitKey);

    if (const int status = checkPinBeforeLogin(options); status != ExitOk)
        return status;

    Pin pin;
    const std::string error = readPin(options.pinFd, pin);
    if (!error.empty())
        return fail(error, ExitPin);
    const kv::device::Outcome login = kv::device::login(pin.text());
    pin.wipe();
    if (login.ok())
        return ExitOk;
    return fail("Accesso al dispositivo non riuscito: " + libraryError(login) +
                    pinStateAfterRefusal(login),
                ExitPin);
}

// The exit status and message for the `failed` engine call; `written` is
// the file the call was to write.
int engineFailure(const kv::device::Outcome& failed, const char* what, const std::string& written)
{
    int exit = ExitSigning;
    switch (failed.rv) {
    case KVERR_CERT_EXPIRED:
    case KVERR_PRIVATE_KEY_NOT_FOUND:
    case KVERR_CKAID_NOT_FOUND:
    case KVERR_READ_TOKEN_CERT:
    case kvNoMatchingKey:
        exit = ExitKey;
        break;
    case KVERR_CONTENT_MISMATCH:
        return fail(std::string(what) + ": " + libraryError(failed), ExitFile);
    case KVERR_CONTENT_UNCHECKED:
        return fail(std::string(what) + ": " + libraryError(failed) +
                        "; per aggiungere comunque la firma usare --force",
                    ExitFile);
    case KVERR_WRITE_CMS_FILE:
        return fail(std::string(what) + ": impossibile scrivere il file " + written +
                        " (cartella inesistente o non scrivibile, o disco pieno)",
                    ExitFile);
    default:
        break;
    }
    return fail(std::string(what) + ": " + libraryError(failed), exit);
}

// "firma 1 (MARIO ROSSI)", "controfirma 1.1 (GIULIA BIANCHI)".
std::string signerName(const kv::sign::SignerReport& signer)
{
    const bool counter = signer.label.find('.') != std::string::npos;
    return std::string(counter ? "controfirma " : "firma ") + signer.label +
           (signer.name.empty() ? "" : " (" + signer.name + ")");
}

// The signers and counter-signers of the file that are not valid.
void notValid(const std::vector<kv::sign::SignerReport>& signers, std::vector<std::string>& found)
{
    for (const kv::sign::SignerReport& signer : signers) {
        if (signer.verdict() == kv::sign::SignerVerdict::Invalid)
            found.push_back(signerName(signer));
        notValid(signer.counterSigners, found);
    }
}

// The folder of the caCertsList in force: the administrator's imported one
// before the shipped one.
std::string installedTrustFolder()
{
    return adminlist::caListFolder(dataFolder());
}

// Revocation is checked as the program checks it: through the proxies the
// user stored in VaKi Util, with the CRLs kept in the user's folder; or not
// at all (--no-revocation), for use without a network.
void prepareRevocation(const Options& options)
{
    tvSetCheckCRL(options.noRevocation ? 0 : 1);
    if (options.noRevocation)
        return;
    const std::string folder = userFolder();
    trevel::setRevocationCacheFolder(folder);
    try {
        handStoredProxies(QFile::decodeName(folder.c_str()) + "/vaki.ini");
    } catch (const Exception& problem) {
        std::cerr << "vakifirma: attenzione, proxy di " << folder << "/vaki.ini non utilizzabili ("
                  << problem.getMessage().toStdString()
                  << "): la revoca si controlla senza proxy\n";
    }
}

// A new signature endorses the file as it stands: over a signature that is
// not valid only by choice (--force), and never over content other than the
// one signed. Checked before the PIN is asked. ExitOk to go on.
int checkEarlierSignatures(const Options& options, const std::string& signedPath)
{
    const kv::sign::TrustList trust(installedTrustFolder());
    prepareRevocation(options);
    const kv::sign::Verification verification =
        kv::sign::verifySignedFile(signedPath, options.content, trust);
    if (!verification.error.empty())
        return fail(verification.error, verificationExit(verification));
    for (const kv::sign::SignerReport& signer : verification.signers)
        if (verification.detached && signer.signatureValid && !signer.digestValid) {
            // Told as the engine tells it, which compares the SHA-256 digests.
            return engineFailure(kv::device::failureOf(KVERR_CONTENT_MISMATCH),
                                 "Aggiunta della firma non riuscita", signedPath);
        }
    std::vector<std::string> invalid;
    notValid(verification.signers, invalid);
    if (invalid.empty())
        return ExitOk;
    std::string list;
    for (const std::string& name : invalid)
        list += (list.empty() ? "" : ", ") + name;
    if (!options.force)
        return fail("Il file contiene firme non valide: " + list +
                        ". Una nuova firma le avallerebbe: per aggiungerla comunque usare --force",
                    ExitInvalid);
    std::cerr << "vakifirma: attenzione: il file contiene firme non valide (" << list
              << "); la firma è aggiunta comunque (--force)\n";
    return ExitOk;
}

} // namespace

int runSign(const Options& options)
{
    const std::string& input = options.files[0];
    const std::string output =
        options.files.size() > 1 ? options.files[1] : input + (options.detached ? ".p7s" : ".p7m");
    std::string problem = unreadable(input, "da firmare");
    if (!problem.empty())
        return fail(problem, ExitFile);
    if (sameFile(input, output))
        return fail("Il file firmato non può sostituire il file da firmare", ExitFile);
    struct stat info
    {
    };
    if (!options.force && lstat(output.c_str(), &info) == 0)
        return fail("Il file " + output + " esiste già: per sostituirlo usare --force", ExitFile);

    DeviceSession session;
    KeyChoice key;
    if (const int status = openAndLogin(options, session, key); status != ExitOk)
        return status;

    kv::device::Outcome signing;
    {
        ProgressBar progress;
        signing = kv::sign::signFile(key.id, input, output,
                                     options.detached ? kv::sign::SignatureForm::Detached
                                                      : kv::sign::SignatureForm::Embedded);
    }
    if (!signing.ok())
        return engineFailure(signing, "Firma non riuscita", output);
    std::cout << "File firmato: " << output << '\n';
    return ExitOk;
}

int runAddSigner(const Options& options)
{
    const std::string& signedPath = options.files[0];
    std::string problem = unreadable(signedPath, "firmato");
    if (problem.empty() && options.content)
        problem = unreadable(*options.content, "del contenuto");
    if (!problem.empty())
        return fail(problem, ExitFile);
    // Told before the PIN is asked: what the file is, and whether it needs
    // its content beside it.
    const kv::sign::SignedFileSummary file = kv::sign::summariseSignedFile(signedPath);
    if (!file.ok())
        return fail(file.error, ExitFile);
    problem = kv::sign::contentOptionProblem(file.embedded, options.content.has_value());
    if (!problem.empty())
        return fail(problem, ExitUsage);
    if (const int status = checkEarlierSignatures(options, signedPath); status != ExitOk)
        return status;

    DeviceSession session;
    KeyChoice key;
    if (const int status = openAndLogin(options, session, key); status != ExitOk)
        return status;

    const auto unchecked =
        options.force ? kv::sign::UncheckedContent::Allowed : kv::sign::UncheckedContent::Refused;
    kv::device::Outcome adding;
    {
        ProgressBar progress;
        adding = options.content
                     ? kv::sign::addSignature(key.id, signedPath, *options.content, unchecked)
                     : kv::sign::addSignature(key.id, signedPath, unchecked);
    }
    if (!adding.ok())
        return engineFailure(adding, "Aggiunta della firma non riuscita", signedPath);
    std::cout << "Firma aggiunta: " << signedPath << '\n';
    return ExitOk;
}

int runCounterSign(const Options& options)
{
    const std::string& signedPath = options.files[0];
    const kv::sign::SignedFileSummary file = kv::sign::summariseSignedFile(signedPath);
    if (!file.ok())
        return fail(file.error, ExitFile);
    const int count = static_cast<int>(file.signers.size());
    if (count == 0)
        return fail("Il file " + signedPath + " non contiene firme da controfirmare", ExitFile);
    if (!options.signerIndex && count > 1) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += "\n  --signer " + std::to_string(i + 1) + "  " +
                    file.signers[static_cast<std::size_t>(i)].value_or("(certificato assente)");
        return fail("Il file ha " + std::to_string(count) +
                        " firme: indicare quale controfirmare con --signer" + list,
                    ExitUsage);
    }
    const int index = options.signerIndex.value_or(1);
    if (index > count)
        return fail("Il file ha " + std::to_string(count) + " firme: non esiste la firma " +
                        std::to_string(index),
                    ExitUsage);
    DeviceSession session;
    KeyChoice key;
    if (const int status = openAndLogin(options, session, key); status != ExitOk)
        return status;

    // By its place in the file, as verify numbers it: two signers may share
    // one certificate.
    const kv::device::Outcome countersigning =
        kv::sign::counterSign(key.id, key.certDer, signedPath, index - 1);
    if (!countersigning.ok())
        return engineFailure(countersigning, "Controfirma non riuscita", signedPath);
    std::cout << "Controfirma aggiunta alla firma " << index << ": " << signedPath << '\n';
    return ExitOk;
}

int runVerify(const Options& options)
{
    const std::string folder = options.caFolder.value_or(installedTrustFolder());
    if (access((folder + "/caCertsList").c_str(), R_OK) != 0)
        std::cerr << "vakifirma: attenzione, elenco delle autorità fidate non leggibile: " << folder
                  << "/caCertsList; nessun emittente risulterà fidato\n";
    const kv::sign::TrustList trust(folder);
    prepareRevocation(options);
    const kv::sign::Verification verification =
        kv::sign::verifySignedFile(options.files[0], options.content, trust);
    if (!verification.error.empty())
        return fail(verification.error, verificationExit(verification));
    if (options.noRevocation)
        std::cout << "Revoca dei certificati: non controllata (--no-revocation, uso senza rete)\n";
    kv::sign::printVerification(std::cout, options.files[0], verification);
    return verificationExit(verification);
}

} // namespace vakifirma
