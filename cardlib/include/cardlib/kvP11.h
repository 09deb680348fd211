// Public interface of the card and token library.
//
// Plain functions with C-style signatures: 0 is success, failure is -1 or 1
// as each function documents, and the reason is left in ErrNum. Nothing here
// throws, shows a window or hands the caller memory to free. One thread (the
// GUI thread) drives the library, one device operation at a time.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include <p11-kit/pkcs11.h>

#include "cardlib/kverrors.h"

// ---------------------------------------------------------------- errors
// Last error number: a CK_RV, a PC/SC code, a KVERR_ code or a plain value.
extern unsigned long ErrNum;

unsigned long kvGetErrNum();
// Description of the current ErrNum. Texts of the table are constants; the
// text built for any other value stays valid until the next call.
const char* kvGetErrDescr();

// ---------------------------------------------------------------- PC/SC
// Reader names joined by "|" into a caller's zero-filled buffer. The length
// argument gives the buffer size on entry and receives the text length; a
// list that does not fit is refused (KVERR_BUFFER_OVERFLOW) and the length
// receives the buffer size it needs.
int kvGetReaderName(char* readers, long* length);
int kvGetReaders(std::vector<std::string>& readers, bool withCardOnly);
bool scInserted(const std::string& reader, std::string& atrText);
int connectCard(long* card, char* reader);
int disconnectCard(long* card);

// ---------------------------------------------------------------- ATR map
// The module buffer holds 64 bytes (including the terminating NUL).
int kvGetPKCS11FromATRLite(char* reader, char* module, char* atrIni);
int kvGetPkcs11FromATR(const std::string& reader, const std::string& atrIni, std::string& module);
int atr2lib(const QString& atrIni, QString& atrText, QString& module);
unsigned int kvIsCNSINCARD();
// The installation's vaki.ini. With "cnsOpenSC=true" in its [Settings], a
// card matched through "_" by an entry naming OpenSC's module counts as a CNS
// card whenever its ATR has the shape OpenSC's CNS driver takes. Read at
// each lookup that needs it; unset (the default), the CNS families alone.
void kvSetSystemSettings(const QString& path);

// ---------------------------------------------------------------- PKCS#11
int kvOpenSessionFromATRLite(char* reader, char* atrIni);
int kvInitialize(const char* reader, const char* module, int readOnly);
int kvOpenSessionLite(const char* module, int slot);
unsigned long kvGetSlot();
// The slots of the open session's reader, in the module's order: every slot
// kvInitialize could have taken for it (a module may make one token for each
// PIN of a card; kvInitialize takes the first). The session's slot alone when
// the session was opened for no reader (kvOpenSessionLite). 0, or -1 with
// KVERR_NOT_INITIALIZED when no session is open.
int kvGetReaderSlots(std::vector<unsigned long>& readerSlots);
// Moves the open session to `slot`, one of kvGetReaderSlots: closes it (a
// login goes with it) and opens one of the same kind there, for the same
// reader. 0; the CK_RV (also in ErrNum) of a failed call, after which no
// session is open; -1 with KVERR_NOT_INITIALIZED when none was.
int kvUseSlot(unsigned long slot);
int kvCNSToBeActivatedLite(long slot);
int kvLogin(char* pin);
int kvLoginSO(char* pin, int length);
int kvInitPin(char* pin, int length);
int kvSetPin(char* oldPin, int oldLength, char* newPin, int newLength);
int kvChangePIN(char* oldPin, char* newPin);
int kvLogout();
int kvFinalize();
// Buffers of 65, 33, 17 and 17 zero-filled bytes; filled blank-padded.
int kvCheckSmartCard(char* slotDescription, char* manufacturer, char* model, char* serial);
int kvGetTokenInfo(CK_TOKEN_INFO& info);
// The PIN and PUK counters of the open slot's token: its flags
// CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED and the
// CKF_SO_PIN_ trio, every other flag cleared. 0 on success; -1 with
// KVERR_NOT_INITIALIZED when no session is open or KVERR_BAD_ARGUMENT for a
// null pointer; the CK_RV of a failed C_GetTokenInfo (also in ErrNum). *flags
// is 0 after a failure.
// For a CNS card under OpenSC, whose module reports nothing true of the
// counters until a secret was sent in the session, the card itself is asked
// instead (VERIFY without data, on a connection of its own), about `secret`
// alone (KV_USER_PIN or KV_PUK), and only before the session's first secret.
enum { KV_USER_PIN = 0, KV_PUK = 1 };
int kvGetPinFlags(unsigned long* flags, int secret = KV_USER_PIN);
bool IsTokenPresent(unsigned long slot);
unsigned long kvGetSlotLite(char* reader, char* atrIni);
void setCKAID(char* id);
char* getCKAID();

// ---------------------------------------------------------------- certificates
struct certData
{
    unsigned char value[16384]; // DER bytes; undefined after valueLen
    unsigned int valueLen;
    unsigned char id[64];  // CKA_ID, zero-filled after its length
    char subjectCN[512];   // NUL-terminated, all zero when absent
    unsigned int keyUsage; // first KeyUsage octet, 0 when absent
    unsigned int trusted;  // non-zero when the issuer is trusted
};

int ReadAllCerts(std::vector<certData>& certs);
// The buffer holds `*length` DER bytes and has room for 16384 bytes; on
// success it holds the PEM text (not NUL-terminated) and *length its length.
int SCDERtoPEM(char* buffer, unsigned int* length, unsigned int* keyUsage);
int kvFindCertsInfo(char* report, long* length);

// ---------------------------------------------------------------- certificate fields
int kvGetSubjectCN(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetIssuerCN(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetSubjectDN(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetFirstName(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetLastName(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetPseudonym(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetCodFisc(unsigned char* cert, long certLen, char* out, long outSize);
int kvX509GetSerial(unsigned char* cert, long certLen, unsigned long* serial);
// Both outputs need at least 15 bytes.
int kvGetCertDate(unsigned char* cert, long certLen, char* notBefore, char* notAfter);
int kvIsNewCertificate(unsigned char* cert, long certLen);
int kvIsNonRepudiation(unsigned char* cert, long certLen);
int kvGetUsageMode(unsigned char* cert, long certLen, unsigned char& usage);
void kvDecodeFromUTF8(char* text, long* length);
