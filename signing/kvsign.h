// Signing with the device key: CMS SignedData (CAdES-BES) files in DER with
// SHA-256, signing time and signing certificate v2, added signers and
// counter-signatures. A session must be open and logged in (kvP11.h) before
// any of these is called. 0 is success unless stated; the reason of a
// failure is left in ErrNum (kvGetErrNum).
#pragma once

#include <cstdint>
#include <functional>

#include <openssl/cms.h>

int signFileSigningTime(char* ckaId, char* inFile, char* outFile, bool detached, char* certPem);
int kvSignFile(char* ckaId, char* inFile, char* outFile);
int kvSignFileDetached(char* ckaId, char* inFile, char* outFile);

int kvAddSignSigningTime(char* ckaId, char* signedFile, char* contentFile);
int kvAddSign(char* ckaId, char* signedFile);
int kvAddSignLite(char* ckaId, char* signedFile);
int kvAddSignDetached(char* ckaId, char* signedFile, char* contentFile);

int kvAddCounterSignLite(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                         char* counterSignedCert);

// Returns the signature's length, -1 on failure.
int kvSignHash(char* ckaId, char* hash, char* signature, char* hashAlgorithm);
// Returns the certificate's length, -1 on failure. format: "PEM" or "DER".
int kvGiveMeCert(char* format, char* ckaId, char* out, long outSize);
// 0 when now lies within the certificate's validity, else -1.
int CheckCertDate(char* certPem);

void MakeDigestInfo(unsigned char* hash, unsigned char hashLen, unsigned char* out,
                    unsigned char* outLen, char* hashAlgorithm);
int kvadd_signed_seq2string(CMS_SignerInfo* signer, char* certHash);
void makehash256frombuffer(unsigned char* buffer, int length, char* hash);

// Progress of the file being signed or hashed, for a caller that shows it
// (a command-line progress bar). Called from the signing thread with the
// bytes done and the file's total; an empty function (the default) turns it
// off. Process-wide, like the rest of the library's state.
using kvSignProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
void kvSetSignProgress(kvSignProgress progress);
