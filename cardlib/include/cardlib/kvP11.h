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
// 0 at start; 0 means that no error is recorded.
extern unsigned long ErrNum;

// ErrNum as it stands; changes nothing.
unsigned long kvGetErrNum();
// Description of the current ErrNum. Texts of the table are constants; the
// text built for any other value stays valid until the next call. A value
// outside the table (0 included) gives "Errore nell'applicazione, codice: 0x"
// and the value in lower-case hexadecimal; -1 stored through a wider signed
// type reads as ffffffff. ErrNum itself is left as it is.
const char* kvGetErrDescr();

// ---------------------------------------------------------------- PC/SC
// Every function of this group but disconnectCard clears ErrNum on entry and
// stores the PC/SC code of a failed call. kvGetReaderName, kvGetReaders and
// scInserted each establish a context of their own and release it before
// returning; nothing stays connected between calls.
//
// Reader names joined by "|" (in PC/SC's order) into a caller's buffer,
// NUL-terminated. The length argument gives the buffer size on entry and
// receives the text length; a list that does not fit is refused
// (KVERR_BUFFER_OVERFLOW, the buffer emptied) and the length receives the
// buffer size it needs. 0: at least one reader. -1: PC/SC listed none
// (ErrNum 0, buffer untouched). 1: null buffer or length, or a length <= 0
// (KVERR_BAD_ARGUMENT); a PC/SC call failed (its code; no reader attached is
// such a failure); memory ran out (ErrNum 1); or the refusal above.
int kvGetReaderName(char* readers, long* length);
// Appends the reader names, in PC/SC's order, to `readers` (not cleared
// first); with `withCardOnly`, only those where scInserted answers true.
// 0, also for no reader; 1 with ErrNum as kvGetReaderName's. With
// `withCardOnly`, a 0 may leave in ErrNum what the last card probe left.
int kvGetReaders(std::vector<std::string>& readers, bool withCardOnly);
// Whether a card sits in `reader` and its ATR could be read: true, with the
// ATR as lower-case hexadecimal text (two digits per byte, up to 33 bytes,
// held whole) in `atrText`. false: an empty reader (ErrNum 0) or a failed
// connection (its code) clears `atrText`; a failed context or status read
// leaves it as it was (ErrNum its code). The card is disconnected with a
// reset before returning.
bool scInserted(const std::string& reader, std::string& atrText);
// Connects to the card of `reader` (shared, T=0 or T=1) inside the context
// of the library operation that runs it; waits up to 1000 ms for a card.
// 0: *card holds the handle, for the caller to pass to disconnectCard.
// -1, *card untouched: no context is established (ErrNum 0xFFFFFFFF, always
// so for a caller outside the library), a null argument (KVERR_BAD_ARGUMENT),
// an empty reader (ErrNum 0, also when the wait ends in PC/SC's time-out
// with the reader empty), or the code of the failed wait or connection.
int connectCard(long* card, char* reader);
// Disconnects with a card reset and sets *card to 0. 0 on success; -1 for a
// null pointer or a handle of 0 (PC/SC is not called) or a failed
// disconnection (logged). ErrNum is not touched.
int disconnectCard(long* card);

// ---------------------------------------------------------------- ATR map
// The module that atr.ini gives for the ATR of the card in `reader`, copied
// NUL-terminated into `module`. The module buffer holds 64 bytes (including
// the terminating NUL); a longer path is refused, not cut. 0 on success; -1
// for a null argument (KVERR_BAD_ARGUMENT), a path of 64 characters or more
// (KVERR_BUFFER_OVERFLOW, buffer emptied) or kvGetPkcs11FromATR's failures,
// with its ErrNum. Sets kvIsCNSINCARD as atr2lib does.
int kvGetPKCS11FromATRLite(char* reader, char* module, char* atrIni);
// Reads the card's ATR (scInserted) and looks it up in the file `atrIni`
// (atr2lib); `module` (8-bit text) is assigned only on success. 0 on
// success; -1 when no card could be read (ErrNum 0 for an empty reader, else
// the PC/SC code; kvIsCNSINCARD as it was) or when the file has no entry or
// cannot be read (KVERR_ATR_NOT_FOUND).
int kvGetPkcs11FromATR(const std::string& reader, const std::string& atrIni, std::string& module);
// Looks `atrText` up in the atr.ini at `atrIni`; the first matching entry wins.
// Lowers `atrText` in place. 0: `module` holds the entry's module (empty when
// the ATR line ends the file). -1 with KVERR_ATR_NOT_FOUND: the file cannot
// be opened or no entry matches. Clears ErrNum and the CNS flag on entry and
// sets the flag only on a match through "_" of a CNS ATR (see
// kvSetSystemSettings); an entry written out in full leaves it clear.
int atr2lib(const QString& atrIni, QString& atrText, QString& module);
// 1 when the last lookup in atr.ini identified a CNS card, else 0. A lookup
// that failed before reaching the file leaves the answer as it was.
unsigned int kvIsCNSINCARD();
// The installation's vaki.ini. With "cnsOpenSC=true" in its [Settings], a
// card matched through "_" by an entry naming OpenSC's module counts as a CNS
// card whenever its ATR has the shape OpenSC's CNS driver takes. Read at
// each lookup that needs it; unset (the default), the CNS families alone.
// Only the path is kept here; ErrNum is not touched.
void kvSetSystemSettings(const QString& path);

// ---------------------------------------------------------------- PKCS#11
// One module and one session at a time, process-wide. Every function clears
// ErrNum on entry except kvOpenSessionLite (left alone until a failure),
// IsTokenPresent, setCKAID and getCKAID (never touched). An operation that
// needs a session, called without one, fails with KVERR_NOT_INITIALIZED. A
// CK_RV returned as int is also in ErrNum, whole. PIN buffers stay the
// caller's: the library neither keeps nor wipes them.
//
// kvGetPkcs11FromATR, then kvInitialize(reader, module, 0): a read-write
// session. Null arguments count as empty texts. -1 with
// KVERR_TOKEN_NOT_INSERTED (in place of the lookup's own number) when no
// card could be read or atr.ini has no entry; else kvInitialize's result.
// With a session already open, the card is still read (scInserted, which
// resets it) before kvInitialize refuses.
int kvOpenSessionFromATRLite(char* reader, char* atrIni);
// Loads `module`, initialises it, takes the first slot with a token whose
// description (trailing blanks removed; a blank one matches any reader)
// occurs in `reader`, and opens a session there: read-only when `readOnly`
// is non-zero, else read-write. 0: session open, reader remembered. 1: a
// session is already open (KVERR_ALREADY_INITIALIZED, nothing changed); a
// null, empty or unloadable module (KVERR_DLOPEN); no C_GetFunctionList
// (KVERR_DLSYM); the CK_RV of C_GetFunctionList, C_Initialize,
// C_GetTokenInfo or C_OpenSession; no slot for the reader (ErrNum 0). After
// any failure but the first, the module is unloaded again.
int kvInitialize(const char* reader, const char* module, int readOnly);
// Loads and initialises `module` and opens a read-write session on `slot`,
// without a slot search and for no reader (the token). 0: session open. -1:
// a session is already open (KVERR_ALREADY_INITIALIZED), or the numbers of
// kvInitialize's loading steps, or the CK_RV of C_OpenSession. A failure
// after loading leaves the module loaded: the caller ends with kvFinalize.
int kvOpenSessionLite(const char* module, int slot);
// The slot of the open session; 0xFFFFFFFF with KVERR_NOT_INITIALIZED (and
// the log line "Token not initialized") when no session is open.
unsigned long kvGetSlot();
// The slots of the open session's reader, in the module's order: every slot
// kvInitialize could have taken for it (a module may make one token for each
// PIN of a card; kvInitialize takes the first). The session's slot alone when
// the session was opened for no reader (kvOpenSessionLite). `readerSlots` is
// cleared first; the session's slot is always in it (first, when the module
// no longer lists it). 0, or -1 with KVERR_NOT_INITIALIZED when no session is
// open (the vector then empty).
int kvGetReaderSlots(std::vector<unsigned long>& readerSlots);
// Moves the open session to `slot`, one of kvGetReaderSlots: closes it (a
// login goes with it) and opens one of the same kind there, for the same
// reader. 0, also at once when `slot` is the session's own (login kept).
// The CK_RV (also in ErrNum) of a failed call: after a failed
// C_GetSessionInfo the session stays as it was; after a failed C_OpenSession
// no session is open and the module stays loaded until kvFinalize. -1 with
// KVERR_NOT_INITIALIZED when no session was open.
int kvUseSlot(unsigned long slot);
// Whether the token in `slot` (any slot of the loaded module) still waits for
// its user PIN: 1 when CKF_USER_PIN_INITIALIZED is clear, 0 when set. -1:
// no session (KVERR_NOT_INITIALIZED) or a failed C_GetTokenInfo (its CK_RV).
int kvCNSToBeActivatedLite(long slot);
// User login with the NUL-terminated `pin` and its string length. Returns the
// CK_RV of C_Login (0: logged in), which ErrNum also holds; CKR_ARGUMENTS_BAD
// for a null pin; -1 with KVERR_NOT_INITIALIZED without a session.
int kvLogin(char* pin);
// Security-officer login (the PUK): writes a NUL at pin[length], so the
// buffer holds length + 1 bytes, and passes `length` itself to C_Login.
// Results as kvLogin; CKR_ARGUMENTS_BAD also for a negative length.
int kvLoginSO(char* pin, int length);
// C_InitPIN with the new PIN, after kvLoginSO: writes a NUL at pin[length]
// (length + 1 bytes) and passes the string length. The CK_RV (in ErrNum on
// failure); CKR_ARGUMENTS_BAD for a null pin or a negative length; -1 with
// KVERR_NOT_INITIALIZED without a session.
int kvInitPin(char* pin, int length);
// C_SetPIN from the old PIN to the new one, after kvLogin: writes a NUL at
// each given length (each buffer holds its length + 1 bytes) and passes the
// string lengths. Results as kvInitPin.
int kvSetPin(char* oldPin, int oldLength, char* newPin, int newLength);
// C_SetPIN with two NUL-terminated texts; needs only a loaded module (with
// no session open, the module is handed an invalid handle). The CK_RV (in
// ErrNum on failure); CKR_ARGUMENTS_BAD for a null text; 1 with
// KVERR_NOT_INITIALIZED without a module.
int kvChangePIN(char* oldPin, char* newPin);
// C_Logout on the session; needs only a loaded module. 0: logged out. 1: no
// module (KVERR_NOT_INITIALIZED) or a failed C_Logout (its CK_RV; the login
// state stays as it was).
int kvLogout();
// Closes the session if one is open, finalises the module only if the
// library's own C_Initialize succeeded, and unloads it: the library is back
// to no module. Always 0 with ErrNum 0; harmless when repeated or when
// nothing is open. The CKA_ID and the CNS flag stay.
int kvFinalize();
// The open slot's description and its token's manufacturer, model and serial
// number, blank-padded as the module gives them (64, 32, 16 and 16 bytes)
// and NUL-terminated: buffers of 65, 33, 17 and 17 bytes. A null buffer is
// skipped. 0; -1 with KVERR_NOT_INITIALIZED or with the CK_RV of
// C_GetSlotInfo or C_GetTokenInfo, the buffers then untouched.
int kvCheckSmartCard(char* slotDescription, char* manufacturer, char* model, char* serial);
// The token information of the open slot. The CK_RV of C_GetTokenInfo (in
// ErrNum on failure); -1 with KVERR_NOT_INITIALIZED without a session.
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
// Whether the loaded module's C_GetSlotInfo reports a token in `slot`; no
// session needed. false without a module or when the call fails.
bool IsTokenPresent(unsigned long slot);
// The slot kvInitialize would take for `reader`, with the module of the
// card's ATR loaded for the search alone and unloaded afterwards.
// 0xFFFFFFFF when none: ErrNum as kvGetPkcs11FromATR left it, the number of
// the failed loading step, or 0 when no slot matches. Meant for when no
// session is open: a module already initialised here answers
// CKR_CRYPTOKI_ALREADY_INITIALIZED.
unsigned long kvGetSlotLite(char* reader, char* atrIni);
// The CKA_ID the signing engine looks its key up by: text of at most 63
// characters, kept in a 64-byte buffer of the library. A longer text is
// refused (logged) and the stored one emptied; null empties it.
void setCKAID(char* id);
// The stored CKA_ID, NUL-terminated (empty at start); the library's buffer,
// changed by the next setCKAID.
char* getCKAID();

// ---------------------------------------------------------------- certificates
struct certData
{
    unsigned char value[16384]; // DER bytes; undefined after valueLen
    unsigned int valueLen;
    unsigned char id[64];  // CKA_ID, zero-filled after its length
    char subjectCN[512];   // NUL-terminated, at most 127 characters, all zero when absent
    unsigned int keyUsage; // first KeyUsage octet, 0 when absent
    unsigned int trusted;  // non-zero when the issuer is trusted
};

// Appends one record per certificate object of the open session, in the
// order of the module's search; no login needed. 0 on success. -1: no
// session (KVERR_NOT_INITIALIZED); a failed search or C_GetAttributeValue, a
// value over 16384 or an identifier over 64 bytes (logged); a value that is
// not a DER certificate or whose PEM would not fit 16384 bytes (SCDERtoPEM).
// Records before a failure stay; the failing one is dropped. Apart from the
// missing session, ErrNum after -1 is what the last record's kvGetSubjectCN
// (cleared, or set for bytes it cannot decode) or SCDERtoPEM left.
int ReadAllCerts(std::vector<certData>& certs);
// Appends every certificate of the open session's reader: ReadAllCerts on
// each slot of kvGetReaderSlots in turn (a card with a PIN for each key
// shows each key in a slot of its own), each certificate once: a record
// whose DER bytes an earlier one holds, in the same slot or another, is left
// out. `certSlots`, when given, gets the slot of each appended record, index for
// index. No login needed. 0, with the session back on its own slot (a login
// on it is gone when the reader has more than one slot). Else the failing
// kvGetReaderSlots, kvUseSlot or ReadAllCerts's result and ErrNum; the
// records read before stay, and the session may be on another slot or none.
int kvReadReaderCerts(std::vector<certData>& certs,
                      std::vector<unsigned long>* certSlots = nullptr);
// The buffer holds `*length` DER bytes and has room for 16384 bytes; on
// success it holds the PEM text (not NUL-terminated) and *length its length.
// *keyUsage (may be null) receives the first KeyUsage octet when there is
// one, even if the call then fails. 0; -1 with the buffer untouched: null
// buffer or length, or *length over 16384 (KVERR_BAD_ARGUMENT); no memory
// stream (KVERR_BIO_NEW); bytes that are not a DER certificate or a failed
// PEM writing (ErrNum untouched); PEM over 16384 bytes (KVERR_BUFFER_OVERFLOW).
// ErrNum is not cleared on entry.
int SCDERtoPEM(char* buffer, unsigned int* length, unsigned int* keyUsage);
// A readable report of every certificate object of the open session: for
// each, "CKA_ID: " and the identifier in hexadecimal, "CKA_LABEL: " and the
// label, the certificate as OpenSSL prints it. *length gives the buffer size
// on entry; ErrNum is cleared. 0: NUL-terminated report, *length its length.
// -1: null buffer or length, or a length <= 0 (KVERR_BAD_ARGUMENT); no
// session (KVERR_NOT_INITIALIZED); the CK_RV of a failed search; a report
// that does not fit (KVERR_BUFFER_OVERFLOW, buffer emptied, *length the size
// needed with the terminator).
int kvFindCertsInfo(char* report, long* length);

// ---------------------------------------------------------------- certificate fields
// `cert` holds `certLen` bytes of one certificate, DER or PEM (DER tried
// first). Each extractor clears ErrNum on entry and returns 0 on success, -1
// on failure: KVERR_READ_TOKEN_CERT when the bytes are not a certificate,
// KVERR_BIO_NEW for a null `cert` or a negative or oversized length,
// KVERR_BAD_ARGUMENT for a null output or an outSize <= 0, ErrNum 0 when the
// certificate lacks what was asked. Texts are written NUL-terminated into
// `out` (outSize bytes), cut to outSize - 1; name attributes come UTF-8
// decoded to one byte per character (kvDecodeFromUTF8) and end at a NUL.
//
// First subject commonName; -1 when there is none, `out` untouched.
int kvGetSubjectCN(unsigned char* cert, long certLen, char* out, long outSize);
// First issuer commonName; 0 with `out` untouched when there is none.
int kvGetIssuerCN(unsigned char* cert, long certLen, char* out, long outSize);
// The subject on one line (RFC 2253 style, certificate order, values in
// UTF-8, not decoded), first line only, at most 2047 characters; `out` is
// cleared first.
int kvGetSubjectDN(unsigned char* cert, long certLen, char* out, long outSize);
// Given name and surname: the givenName or surname attribute of a new
// certificate (kvIsNewCertificate), the second or first "/" field of an old
// one's commonName; -1 when absent. `out` is cleared first.
int kvGetFirstName(unsigned char* cert, long certLen, char* out, long outSize);
int kvGetLastName(unsigned char* cert, long certLen, char* out, long outSize);
// The pseudonym attribute of a new certificate; -1 for an old one or when
// the attribute is absent.
int kvGetPseudonym(unsigned char* cert, long certLen, char* out, long outSize);
// The tax code; `out` is cleared first. -1 (ErrNum 0) for a certificate
// whose KeyUsage has neither digitalSignature nor nonRepudiation. New
// certificate: serialNumber without "TINIT-" (or without its first three
// characters in the older form), empty when absent, "pseudonimo" or too
// short. Old certificate with nonRepudiation: the third "/" field of the
// commonName, -1 when missing. Any other: the 16 characters after
// "serialNumber=" (and "TINIT-") in the subject line, empty when there is none.
int kvGetCodFisc(unsigned char* cert, long certLen, char* out, long outSize);
// *serial receives the serial number when its magnitude has at most four
// bytes (0xFFFFFFFF included); -1 with nothing stored when longer, or with
// KVERR_BAD_ARGUMENT for a null `serial`.
int kvX509GetSerial(unsigned char* cert, long certLen, unsigned long* serial);
// Both outputs need at least 15 bytes. They receive notBefore and notAfter as
// "YYYYMMDDhhmmss", NUL-terminated (UTCTime years 50-99 are 19xx;
// GeneralizedTime read as it is). -1, outputs untouched: a null output
// (KVERR_BAD_ARGUMENT) or a time that cannot be converted
// (KVERR_READ_TOKEN_CERT).
int kvGetCertDate(unsigned char* cert, long certLen, char* notBefore, char* notAfter);
// 1 for a new-generation certificate (nonRepudiation, and a commonName
// without the "last/first/taxcode/..." form or none at all), 0 for an old
// one, -1 when the bytes do not decode.
int kvIsNewCertificate(unsigned char* cert, long certLen);
// 1 when the first KeyUsage octet has nonRepudiation (0x40), 0 when not or
// without KeyUsage, -1 when the bytes do not decode.
int kvIsNonRepudiation(unsigned char* cert, long certLen);
// `usage` receives the first KeyUsage octet and is left as it was without
// the extension; 0 either way, -1 when the bytes do not decode.
int kvGetUsageMode(unsigned char* cert, long certLen, unsigned char& usage);
// Decodes *length bytes of UTF-8 in place to one byte per character (the low
// eight bits of each code point), stopping at the first malformed or cut
// sequence; writes a NUL after the result and stores its length in *length.
// The buffer holds *length + 1 bytes. A negative length counts as 0; null
// arguments do nothing. ErrNum is not touched.
void kvDecodeFromUTF8(char* text, long* length);
