// The revocation status of a certificate in the words of the windows: the
// certificate page and the "Firma e verifica" window say it alike.
#pragma once

#include <QString>

#include "trevel_revocation.h"

// "non revocato (CRL …, aggiornata al …)", "REVOCATO il … (motivo)",
// "non controllato: <why>", "non controllato (controllo disattivato)".
QString revocationWords(const trevel::RevocationResult& result);

// The engine's "dd/mm/yyyy hh:mm:ss UTC" in the user's local time; the text
// as given when it is not of that form.
QString localTimeOf(const std::string& utc);
