// The test certificates made by make-certs.sh, loaded by name.
#pragma once

#include <QByteArray>
#include <QString>

namespace certfixture {

// Folder of the generated certificates.
QString folder();
// "<name>.der" or "<name>.pem" of that folder; empty when missing.
QByteArray der(const QString& name);
QByteArray pem(const QString& name);
// Whether the generated set is there (tests skip without it).
bool available();

} // namespace certfixture
