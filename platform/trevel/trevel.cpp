// Skeleton: the real stand-in is filled in later.
#include "trevel.h"

unsigned char init(char*, char*, unsigned char) { return 1; }
unsigned char setHTTPProxy(char*, int, char*, char*) { return 1; }
unsigned char setSOCKSProxy(char*, int, char*, char*) { return 1; }
unsigned char trustedCA(unsigned char*, unsigned long) { return 0; }

#include "trevel_inspect.h"

TrevelProxySetting trevelHTTPProxy() { return {}; }
TrevelProxySetting trevelSOCKSProxy() { return {}; }
std::string trevelFolder() { return {}; }
