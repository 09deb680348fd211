// The openssl command's verdict on a signed file, the independent peer the
// files our signers write must satisfy.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// `openssl cms -verify` of the DER file `signedFile` against the authority
// in `caFile`; `content` for a detached signature. Any purpose: a CNS
// authentication certificate names client authentication alone, which
// S/MIME's purpose check refuses although the signature is sound. `errors`
// gets what the command said, `signers` the DER of every signer's
// certificate, in the command's order.
bool opensslVerifies(const QString& signedFile, const QString& content, const QString& caFile,
                     QByteArray* errors, QList<QByteArray>* signers);
