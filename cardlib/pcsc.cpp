// Skeleton: PC/SC access is filled in with the card library.
#include "kvP11.h"

int kvGetReaderName(char*, long*) { return 1; }
int kvGetReaders(std::vector<std::string>&, bool) { return 1; }
bool scInserted(const std::string&, std::string&) { return false; }
int connectCard(long*, char*) { return -1; }
int disconnectCard(long*) { return -1; }
