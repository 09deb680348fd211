// Skeleton: the ATR map is filled in with the card library.
#include "kvP11.h"

int kvGetPKCS11FromATRLite(char*, char*, char*) { return -1; }
int kvGetPkcs11FromATR(const std::string&, const std::string&, std::string&) { return -1; }
int atr2lib(const QString&, QString&, QString&) { return -1; }
unsigned int kvIsCNSINCARD() { return 0; }
