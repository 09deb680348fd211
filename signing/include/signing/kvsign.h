// Signing with the device key: CMS SignedData (CAdES-BES) files in DER with
// SHA-256, signing time and signing certificate v2, added signers and
// counter-signatures. A session must be open and logged in (kvP11.h) before
// any of these is called. 0 is success and -1 failure unless stated; the
// reason of a failure is left in ErrNum (kvGetErrNum).
#pragma once

#include <cstdint>
#include <functional>

#include <openssl/cms.h>

// The key identifier is the CKA_ID text of the key and its certificate, at
// most 63 characters. The output is written beside its final name and
// renamed to it once complete and on disk: a failure, or SIGINT, SIGTERM or
// SIGHUP meanwhile, leaves no output file behind. A signed file given to the
// add functions (DER or BER, or base-64 with or without PEM armour) is
// replaced the same way, so a failure leaves it byte for byte as it was; what
// they add is spliced into the file's bytes (a base-64 file's decoded ones),
// all else kept as it was, so that no earlier signature is touched. New
// signers go last. Contents of any size are streamed: nothing holds a whole
// file in memory.
//
// Every signature the device makes is verified with the certificate's
// public key before anything holds it: a key that is not the certificate's
// (another key under the same CKA_ID, a longer one) fails with
// KVERR_KEY_CERT_MISMATCH.
//
// certPem (may be null) receives the signer certificate as NUL-terminated PEM
// text and needs room for kvCertPemMax bytes.
constexpr int kvCertPemMax = 16384;
int signFileSigningTime(char* ckaId, char* inFile, char* outFile, bool detached, char* certPem);
int kvSignFile(char* ckaId, char* inFile, char* outFile);
int kvSignFileDetached(char* ckaId, char* inFile, char* outFile);
// Whether the signing functions above keep an output file that exists when
// the new one is complete: the new file is then dropped and the call fails
// with KVERR_OUTPUT_EXISTS, the existing one untouched. Off by default (the
// output is replaced, in one rename); process-wide.
void kvKeepExistingOutput(bool keep);

int kvAddSignSigningTime(char* ckaId, char* signedFile, char* contentFile);
int kvAddSign(char* ckaId, char* signedFile);
int kvAddSignLite(char* ckaId, char* signedFile);
int kvAddSignDetached(char* ckaId, char* signedFile, char* contentFile);
// A signer is added to a detached file only over the content its signers
// signed: the SHA-256 of the content file must equal the message digest of
// every existing SHA-256 signer (else KVERR_CONTENT_MISMATCH). When no
// signer uses SHA-256 the content cannot be checked and the signer is
// refused (KVERR_CONTENT_UNCHECKED) unless allowed here; off by default,
// process-wide.
void kvAllowUncheckedContent(bool allow);

// Counter-signs the first signer, in the file's order, whose certificate
// is counterSignedCert (PEM or DER text).
int kvAddCounterSignLite(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                         char* counterSignedCert);
// Counter-signs the signer at `index` (0 for the first in the file's order),
// whatever certificates the signers share.
int kvAddCounterSignAt(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                       int index);

// Signs a SHA-256 hash (32 bytes; 20 for "SHA1" and RIPEMD-160) with the key
// whose CKA_ID is ckaId. Returns the signature's length, -1 on failure.
//
// The signature is as long as the key's modulus: 256 bytes for a 2048-bit
// key, 512 for a 4096-bit one. `signature` needs room for that many bytes,
// and kvSignatureMax is enough for any key accepted: a key longer than 4096
// bits is refused (ErrNum CKR_KEY_SIZE_RANGE) and nothing is written to
// `signature`.
constexpr int kvSignatureMax = 512;
int kvSignHash(char* ckaId, char* hash, char* signature, char* hashAlgorithm);
// ErrNum when no private key on the device carries the key identifier.
constexpr unsigned long kvNoMatchingKey = 1000;
// The same into a buffer of `capacity` bytes: a signature longer than that
// is refused (ErrNum KVERR_BUFFER_OVERFLOW) and nothing is written. The
// engine signs through this one.
int kvSignHashSized(char* ckaId, char* hash, char* signature, long capacity, char* hashAlgorithm);
// Copies the device certificate whose CKA_ID is ckaId into `out` (PEM text
// is NUL-terminated). Returns the certificate's length, -1 on failure.
// format: "PEM" or "DER".
int kvGiveMeCert(char* format, char* ckaId, char* out, long outSize);
// 0 when now lies within the certificate's validity, else -1.
int CheckCertDate(char* certPem);

// The DER DigestInfo of the hash for "SHA256", "SHA1" or (any other name)
// RIPEMD-160; *outLen receives its length, 0 when the hash is longer than 64
// bytes. `out` needs hashLen + 19 bytes.
void MakeDigestInfo(unsigned char* hash, unsigned char hashLen, unsigned char* out,
                    unsigned char* outLen, char* hashAlgorithm);
// Sets the signer's one signing certificate v2 attribute from its
// certificate and the certificate's 32-byte SHA-256. 0 on success, -1 on
// failure.
int kvadd_signed_seq2string(CMS_SignerInfo* signer, char* certHash);
// SHA-256 of the buffer into 32 bytes at `hash`.
void makehash256frombuffer(unsigned char* buffer, int length, char* hash);

// Progress of the file being signed or hashed, for a caller that shows it
// (a command-line progress bar). Called from the signing thread with the
// bytes done and the file's total; an empty function (the default) turns it
// off. Process-wide, like the rest of the library's state.
using kvSignProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
void kvSetSignProgress(kvSignProgress progress);

// Asked by the engine between the blocks of the file it signs, hashes or
// copies, on the signing thread and on the engine's own helper threads, so it
// must be thread-safe and quick (an atomic flag): true stops the operation,
// which fails with KVERR_SIGN_CANCELLED and, like any failure, leaves no
// output file and a rewritten file as it was. An empty function (the
// default) never stops. Process-wide; set it while no operation runs.
using kvSignCancel = std::function<bool()>;
void kvSetSignCancel(kvSignCancel cancel);
