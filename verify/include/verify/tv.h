// Wrappers over the maker's signature-verification library (libTrevel.so).
// Each returns the library's byte result widened: non-zero means success.
#pragma once

unsigned int tvInit_2(char* folder, char* reserved, unsigned char mode);
unsigned int tvSetHTTPProxy(char* host, long port, char* user, char* password);
unsigned int tvSetSOCKSProxy(char* host, long port, char* user, char* password);
unsigned int tvTrustedCA(char* der, unsigned int length);
