// The wrapper over the verification library, libTrevel.so: the `tv`
// functions that initialise it, hand it the HTTP and SOCKS proxies, ask
// whether a certificate's issuer is trusted, and set its revocation check. It verifies no signature: the
// verification of signed files is the signing engine's (signing/).
// Each returns the library's byte result widened: non-zero means success.
#pragma once

unsigned int tvInit_2(char* folder, char* reserved, unsigned char mode);
unsigned int tvSetHTTPProxy(char* host, long port, char* user, char* password);
unsigned int tvSetSOCKSProxy(char* host, long port, char* user, char* password);
unsigned int tvTrustedCA(char* der, unsigned int length);
// Pass-through setters of the revocation check: the time-out of each network
// request in seconds, and whether revocation is checked at all (0: off).
unsigned int tvSetTCPTimeout(long seconds);
unsigned int tvSetCheckCRL(unsigned char check);
