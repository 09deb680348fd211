/*
 * Picks the signing certificate and its key id from those on the device. An explicit id decides
 * alone; otherwise the choice succeeds when exactly one certificate is marked for non-repudiation.
 * Failures come back as Italian text in the error field, with several candidates listed so that
 * the user can pick one.
 */
#include "keychoice.h"

#include <cstring>

#include <QString>

#include "cardlib/kvP11.h"
#include "device.h"
#include "options.h"

namespace vakifirma {
namespace {

// The record's CKA_ID: zero-filled after its bytes.
std::string idOf(const certData& cert)
{
    const char* bytes = reinterpret_cast<const char*>(cert.id);
    // An id that fills the whole field has no zero after it, so the field's size bounds the
    // search.
    return std::string(bytes, strnlen(bytes, sizeof cert.id));
}

KeyChoice chosen(certData& cert)
{
    KeyChoice choice;
    choice.id = idOf(cert);
    choice.certDer.assign(cert.value, cert.value + cert.valueLen);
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
    std::vector<certData> certs;
    if (ReadAllCerts(certs) != 0) {
        choice.error = "Errore nella lettura dei certificati dal dispositivo: " + libraryError();
        return choice;
    }
    // The non-repudiation test is not applied here: an id given by the caller selects its
    // certificate whatever the key usage.
    if (requested) {
        for (certData& cert : certs)
            if (idOf(cert) == *requested)
                return chosen(cert);
        choice.error =
            "Nessun certificato con CKA_ID " + keyIdText(*requested) + " sul dispositivo";
        return choice;
    }
    // These point into certs, which must not grow or be reordered while they are in use.
    std::vector<certData*> signing;
    for (certData& cert : certs)
        if (nonRepudiation(cert))
            signing.push_back(&cert);
    if (signing.size() == 1)
        return chosen(*signing.front());
    if (signing.empty()) {
        choice.error = "Nessun certificato di firma (non ripudio) sul dispositivo";
        return choice;
    }
    choice.error = "Il dispositivo ha " + std::to_string(signing.size()) +
                   " certificati di firma: indicare quale usare con --id";
    for (certData* cert : signing)
        choice.error += "\n  --id " + keyIdText(idOf(*cert)) + "  " + commonName(*cert);
    return choice;
}

} // namespace vakifirma
