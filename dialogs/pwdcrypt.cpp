// Skeleton: filled in with the proxy dialog.
#include "pwdcrypt.h"

void encode(const QString&, QString&) {}
void decode(const QString&, QString&) {}
int cryptPwd(const QString&, QString&) { return -1; }
int decryptPwd(const QString&, QString&) { return -1; }
