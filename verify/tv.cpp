// Skeleton: filled in with the verification library stand-in.
#include "verify/tv.h"

#include "platform/trevel/trevel.h"

unsigned int tvInit_2(char* folder, char* reserved, unsigned char mode) { return init(folder, reserved, mode); }
unsigned int tvSetHTTPProxy(char* h, long p, char* u, char* w) { return setHTTPProxy(h, static_cast<int>(p), u, w); }
unsigned int tvSetSOCKSProxy(char* h, long p, char* u, char* w) { return setSOCKSProxy(h, static_cast<int>(p), u, w); }
unsigned int tvTrustedCA(char* der, unsigned int n) { return trustedCA(reinterpret_cast<unsigned char*>(der), n); }
