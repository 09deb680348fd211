// Card folders of the virtual CNS card for the tests: made by the committed
// script, read back (state, card log, certificates) the way a test checks them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cardfolder {

// Runs testbed/cnscard/make-cns-card.sh FOLDER ARGUMENTS...; false and `error`
// (its output) when it fails.
bool make(const QString& folder, const QStringList& arguments, QString* error);

// Copies the files of `from` into the new folder `to` (a fresh card with the
// same keys).
bool copy(const QString& from, const QString& to);

QByteArray read(const QString& folder, const QString& name);

// A value of the state file ("cns0.pin.tries"); empty when missing.
QByteArray state(const QString& folder, const QByteArray& key);

// The card log's lines, "VERIFY 90 63C2" and so on.
QStringList log(const QString& folder);

// Whether `signature` is an RSA PKCS#1 v1.5 SHA-256 signature of `message`
// by the key of the DER certificate `certificate`.
bool verifySha256(const QByteArray& certificate, const QByteArray& message,
                  const QByteArray& signature);

} // namespace cardfolder
