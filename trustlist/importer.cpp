#include "importer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "calistfile.h"
#include "installedlist.h"
#include "signaturecheck.h"
#include "trustedlist.h"
#include "xmlinput.h"

namespace trustlist {

namespace {

// Ends the failure messages of runImport. A failure path added after a successful replaceFile
// could not use it, because the file has changed by then.
constexpr const char* unchanged = "; caCertsList non modificato";

// The lists write their times in UTC ("2025-06-30T00:00:00Z"); seconds may
// carry a fraction. False when the text is not such a time.
bool parseUtc(const std::string& text, std::time_t& time)
{
    std::tm fields{};
    int consumed = 0;
    // %n is not counted in sscanf's result, so six conversions mean a complete date and time, and
    // consumed then holds the offset of whatever follows the seconds.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec,
                    &consumed) != 6)
        return false;
    std::string rest = text.substr(static_cast<std::size_t>(consumed));
    // Drops the dot and its digits: ".123Z" becomes "Z". With digits up to the end the search
    // gives npos, and erase removes everything.
    if (!rest.empty() && rest[0] == '.')
        rest.erase(0, rest.find_first_not_of("0123456789", 1));
    // A time without a zone is taken as UTC; another offset such as "+02:00" is refused rather
    // than converted.
    if (!rest.empty() && rest != "Z" && rest != "+00:00")
        return false;
    // std::tm counts years from 1900 and months from 0, so 2025-06 is stored as 125 and 5. timegm
    // then reads the fields as UTC, whatever the machine's time zone.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    time = timegm(&fields);
    return time != static_cast<std::time_t>(-1);
}

// Only warns and returns nothing, so an expired, closed or undated list is still imported.
void warnAboutNextUpdate(const TrustedList& list, std::time_t now, std::ostream& err)
{
    std::time_t next = 0;
    if (list.nextUpdate.empty())
        err << "vaki-trustlist: attenzione: la lista non indica il prossimo aggiornamento "
               "(lista chiusa)\n";
    else if (!parseUtc(list.nextUpdate, next))
        err << "vaki-trustlist: attenzione: data del prossimo aggiornamento illeggibile ("
            << list.nextUpdate << ")\n";
    else if (next < now)
        err << "vaki-trustlist: attenzione: la lista è scaduta: il prossimo aggiornamento era "
               "previsto il "
            << list.nextUpdate << "; scaricarne una versione aggiornata\n";
}

// Counts only within granted CA/QC services: an unreadable certificate of another service takes
// nothing away from the import.
int undecodableCertificates(const TrustedList& list)
{
    int count = 0;
    for (const TrustService& service : list.services)
        if (isGrantedAuthority(service))
            count += service.undecodable;
    return count;
}

// The administrator's folder is made on the first import (one level, like
// /etc/vaki); a folder named on the command line must exist.
std::string prepareFolder(const Options& options)
{
    if (!options.defaultFolder || ::mkdir(options.caFolder.c_str(), 0755) == 0 || errno == EEXIST)
        return {};
    return "impossibile creare la cartella " + options.caFolder + ": " + std::strerror(errno);
}

} // namespace

int runImport(const Options& options, std::time_t now, std::ostream& out, std::ostream& err)
{
    SignerCertificate signer;
    if (!options.skipSignatureCheck) {
        signer = readSignerCertificate(*options.signerCert, now);
        if (!signer.error.empty()) {
            err << "vaki-trustlist: firma rifiutata: " << signer.error << unchanged << '\n';
            return signer.unreadable ? ExitFile : ExitBadSignature;
        }
    }

    refuseExternalResources();
    XmlInput input = readXmlFile(options.listPath);
    if (!input.doc) {
        err << "vaki-trustlist: " << input.error << unchanged << '\n';
        return ExitFile;
    }

    std::string signature;
    if (options.skipSignatureCheck) {
        err << "vaki-trustlist: attenzione: firma della lista NON verificata "
               "(--no-signature-check)\n";
        signature = "NON verificata";
    } else {
        XmlSecLibrary xmlsec;
        if (!xmlsec.ready()) {
            err << "vaki-trustlist: impossibile inizializzare la libreria di verifica XML"
                << unchanged << '\n';
            return ExitBadSignature;
        }
        const SignatureCheck check = checkEnvelopedSignature(input.doc.get(), signer);
        if (!check.valid) {
            err << "vaki-trustlist: firma rifiutata: " << check.error << unchanged << '\n';
            return ExitBadSignature;
        }
        if (!check.notice.empty())
            err << "vaki-trustlist: attenzione: " << check.notice << '\n';
        signature = "verificata con " + check.signer;
    }

    const ListReading reading = readTrustedList(input.doc.get());
    if (!reading.ok) {
        err << "vaki-trustlist: " << reading.error << unchanged << '\n';
        return ExitNotUsable;
    }
    const TrustedList& list = reading.list;
    warnAboutNextUpdate(list, now, err);
    if (const int skipped = undecodableCertificates(list))
        err << "vaki-trustlist: attenzione: " << skipped
            << " certificati della lista non sono leggibili e sono stati ignorati\n";

    const std::vector<Authority> authorities = grantedAuthorities(list);
    if (authorities.empty()) {
        err << "vaki-trustlist: la lista non contiene autorità CA/QC in stato \"granted\"";
        // Lists of the format before 2016 (version 4 and older) name other
        // statuses; they are no longer published.
        if (list.version != "5" && list.version != "6")
            err << " (lista in formato versione " << list.version
                << ", anteriore a quello attuale: scaricare la lista in vigore)";
        err << unchanged << '\n';
        return ExitNotUsable;
    }
    const std::string target = options.caFolder + "/caCertsList";
    const std::string text = caListText(list, authorities, signature);
    if (const std::string refused = refusedReplacement(readInstalledList(target), list, text);
        !refused.empty()) {
        if (!options.allowOlder) {
            err << "vaki-trustlist: " << refused << " (per importarla comunque: --allow-older)"
                << unchanged << '\n';
            return ExitOlder;
        }
        err << "vaki-trustlist: attenzione: " << refused
            << "; importata comunque (--allow-older)\n";
    }
    std::string error = prepareFolder(options);
    if (error.empty())
        error = replaceFile(target, text);
    if (!error.empty()) {
        err << "vaki-trustlist: " << error << unchanged << '\n';
        return ExitFile;
    }
    out << "Scritto " << target << ": " << authorities.size() << " autorità da \""
        << list.schemeName << "\" (" << list.territory << "), numero di sequenza "
        << list.sequenceNumber << ", emessa il " << list.issued << '\n';
    if (const int websites = websiteOnlyServices(list))
        out << "Esclusi " << websites
            << " servizi che emettono solo certificati per l'autenticazione di siti web\n";
    return ExitOk;
}

} // namespace trustlist
