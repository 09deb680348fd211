#include "keychoice.h"

#include <cstring>

#include <QString>

#include "cardlib/device/outcome.h"
#include "cardlib/kvP11.h"
#include "commandline.h"
#include "tokensession.h"

namespace vakifirma {
namespace {

// The record's CKA_ID: zero-filled after its bytes.
std::string idOf(const certData& cert)
{
    const char* bytes = reinterpret_cast<const char*>(cert.id);
    return std::string(bytes, strnlen(bytes, sizeof cert.id));
}

// A certificate and the slot it was read on.
struct SlotCert
{
    unsigned long slot;
    certData* cert;
};

// The session moved to the certificate's slot, for the login and the
// signature with its key.
KeyChoice chosen(const SlotCert& found)
{
    KeyChoice choice;
    if (const int rc = kvUseSlot(found.slot); rc != 0) {
        choice.error = "Impossibile aprire la sessione sul dispositivo: " +
                       libraryError(kv::device::outcomeOf(rc));
        return choice;
    }
    choice.id = idOf(*found.cert);
    choice.certDer.assign(found.cert->value, found.cert->value + found.cert->valueLen);
    return choice;
}

bool nonRepudiation(certData& cert)
{
    return kvIsNonRepudiation(cert.value, static_cast<long>(cert.valueLen)) == 1;
}

std::string commonName(certData& cert)
{
    // One byte per character (Latin-1), printed as UTF-8.
    return cert.subjectCN[0] != '\0' ? QString::fromLatin1(cert.subjectCN).toStdString()
                                     : "(senza nome)";
}

} // namespace

KeyChoice chooseKey(const std::optional<std::string>& requested)
{
    KeyChoice choice;
    std::vector<certData> records;
    std::vector<unsigned long> recordSlots;
    if (const int rc = kvReadReaderCerts(records, &recordSlots); rc != 0) {
        choice.error = "Errore nella lettura dei certificati dal dispositivo: " +
                       libraryError(kv::device::outcomeOf(rc));
        return choice;
    }
    std::vector<SlotCert> certs;
    for (std::size_t i = 0; i < records.size(); ++i)
        certs.push_back({recordSlots[i], &records[i]});
    if (requested) {
        for (const SlotCert& found : certs)
            if (idOf(*found.cert) == *requested)
                return chosen(found);
        choice.error =
            "Nessun certificato con CKA_ID " + keyIdText(*requested) + " sul dispositivo";
        return choice;
    }
    std::vector<SlotCert> signing;
    for (const SlotCert& found : certs)
        if (nonRepudiation(*found.cert))
            signing.push_back(found);
    if (signing.size() == 1)
        return chosen(signing.front());
    if (signing.empty()) {
        choice.error = "Nessun certificato di firma (non ripudio) sul dispositivo";
        return choice;
    }
    choice.error = "Il dispositivo ha " + std::to_string(signing.size()) +
                   " certificati di firma: indicare quale usare con --id";
    for (const SlotCert& found : signing)
        choice.error += "\n  --id " + keyIdText(idOf(*found.cert)) + "  " + commonName(*found.cert);
    return choice;
}

} // namespace vakifirma
