// Stored form of the proxy passwords: lower-case hexadecimal text of their
// Triple-DES (EDE, CBC) encryption with the installation's key material.
#pragma once

#include <QString>

void encode(const QString& in, QString& out);
void decode(const QString& in, QString& out);
// 0 when out is not empty afterwards, else -1 (callers throw
// Exception::PASSWORD_CRYPT_ERROR).
int cryptPwd(const QString& in, QString& out);
int decryptPwd(const QString& in, QString& out);
