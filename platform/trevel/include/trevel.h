// Entry points of the verification library libTrevel.so, as the system calls
// them. Written from what the system expects of the library.
#pragma once

// Initialises the library with the given working folder, where it finds its
// list of certification authorities. Non-zero on success.
unsigned char init(char* folder, char* reserved, unsigned char mode);
unsigned char setHTTPProxy(char* host, int port, char* user, char* password);
unsigned char setSOCKSProxy(char* host, int port, char* user, char* password);
// Seconds each network request of a revocation check may take, connection
// included; 0 or less restores the default (5 s). Non-zero on success.
unsigned char setTCPTimeout(int seconds);
// Zero turns revocation checking off (every answer is then "not checked"),
// non-zero turns it back on; on by default.
unsigned char setCheckCRL(unsigned char check);
// Non-zero when the certificate (DER) was issued, and signed, by one of the
// trusted certification authorities.
unsigned char trustedCA(unsigned char* der, unsigned long length);
