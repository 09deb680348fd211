// The fields the window and the report show for one signer, as text.
#pragma once

#include <QString>

#include "signing/verification.h"

struct SignerFields
{
    QString name, taxCode, issuer, signingTime, validAtSigningTime, qualified;
};

SignerFields fieldsOf(const kv::sign::SignerReport& signer);

// "12,3 MB", "512 byte".
QString sizeText(quint64 bytes);
