// Error number of the library and its user-facing description.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cardlib/kvP11.h"

// One number for the whole process, not one per thread, so it has to be read before another
// library call can replace it. PKCS#11 return values, PC/SC codes, time-stamp service numbers and
// the library's own KVERR_ numbers share it, which is why their ranges must not overlap. Success
// is told by a function's return code, not by this variable: SCDERtoPEM, for one, leaves it alone
// when it succeeds, so an older failure may still be here.
unsigned long ErrNum = 0;

namespace {

// One row of the lookup table. It stays a plain aggregate of a number and a pointer so that the
// whole table can be constexpr, which lets the order check below run while compiling. Adding a
// member that cannot be built at compile time, such as a std::string, would cost that check.
struct ErrorText
{
    // Same type as ErrNum, so the search compares without conversions. It has to be unsigned: the
    // PC/SC codes start at 0x80100001, which a signed 32-bit type would hold as a negative number,
    // sorting them before CKR_CANCEL instead of after CKR_VENDOR_DEFINED (0x80000000).
    unsigned long value;
    // Points to a string literal, which lives as long as the program, so a text from the table can
    // be handed out without a copy and nobody frees it. Some texts have accented letters, as in
    // "Token già inizializzato", and outcomeOf decodes them with fromUtf8, so they must stay
    // UTF-8. For P11_NAME rows the text is the constant's own spelling: P11_NAME(CKR_DEVICE_ERROR)
    // gives the number and "CKR_DEVICE_ERROR", as the # operator does not expand its argument.
    const char* text;
};

// clang-format off
#define P11_NAME(name) {name, #name}
// clang-format on

// Sorted by value: looked up by binary search.
constexpr ErrorText kErrorTexts[] = {
    // PKCS#11 return values: the standard name, except the two PIN states
    // the user must understand.
    P11_NAME(CKR_CANCEL),
    P11_NAME(CKR_HOST_MEMORY),
    P11_NAME(CKR_SLOT_ID_INVALID),
    P11_NAME(CKR_GENERAL_ERROR),
    P11_NAME(CKR_FUNCTION_FAILED),
    P11_NAME(CKR_ARGUMENTS_BAD),
    P11_NAME(CKR_NO_EVENT),
    P11_NAME(CKR_NEED_TO_CREATE_THREADS),
    P11_NAME(CKR_CANT_LOCK),
    P11_NAME(CKR_ATTRIBUTE_READ_ONLY),
    P11_NAME(CKR_ATTRIBUTE_SENSITIVE),
    P11_NAME(CKR_ATTRIBUTE_TYPE_INVALID),
    P11_NAME(CKR_ATTRIBUTE_VALUE_INVALID),
    P11_NAME(CKR_DATA_INVALID),
    P11_NAME(CKR_DATA_LEN_RANGE),
    P11_NAME(CKR_DEVICE_ERROR),
    P11_NAME(CKR_DEVICE_MEMORY),
    P11_NAME(CKR_DEVICE_REMOVED),
    P11_NAME(CKR_ENCRYPTED_DATA_INVALID),
    P11_NAME(CKR_ENCRYPTED_DATA_LEN_RANGE),
    P11_NAME(CKR_FUNCTION_CANCELED),
    P11_NAME(CKR_FUNCTION_NOT_PARALLEL),
    P11_NAME(CKR_FUNCTION_NOT_SUPPORTED),
    P11_NAME(CKR_KEY_HANDLE_INVALID),
    P11_NAME(CKR_KEY_SIZE_RANGE),
    P11_NAME(CKR_KEY_TYPE_INCONSISTENT),
    P11_NAME(CKR_KEY_NOT_NEEDED),
    P11_NAME(CKR_KEY_CHANGED),
    P11_NAME(CKR_KEY_NEEDED),
    P11_NAME(CKR_KEY_INDIGESTIBLE),
    P11_NAME(CKR_KEY_FUNCTION_NOT_PERMITTED),
    P11_NAME(CKR_KEY_NOT_WRAPPABLE),
    P11_NAME(CKR_KEY_UNEXTRACTABLE),
    P11_NAME(CKR_MECHANISM_INVALID),
    P11_NAME(CKR_MECHANISM_PARAM_INVALID),
    P11_NAME(CKR_OBJECT_HANDLE_INVALID),
    P11_NAME(CKR_OPERATION_ACTIVE),
    P11_NAME(CKR_OPERATION_NOT_INITIALIZED),
    {CKR_PIN_INCORRECT, "PIN errato"},
    P11_NAME(CKR_PIN_INVALID),
    P11_NAME(CKR_PIN_LEN_RANGE),
    P11_NAME(CKR_PIN_EXPIRED),
    {CKR_PIN_LOCKED, "PIN bloccato"},
    P11_NAME(CKR_SESSION_CLOSED),
    P11_NAME(CKR_SESSION_COUNT),
    P11_NAME(CKR_SESSION_HANDLE_INVALID),
    P11_NAME(CKR_SESSION_PARALLEL_NOT_SUPPORTED),
    P11_NAME(CKR_SESSION_READ_ONLY),
    P11_NAME(CKR_SESSION_EXISTS),
    P11_NAME(CKR_SESSION_READ_ONLY_EXISTS),
    P11_NAME(CKR_SESSION_READ_WRITE_SO_EXISTS),
    P11_NAME(CKR_SIGNATURE_INVALID),
    P11_NAME(CKR_SIGNATURE_LEN_RANGE),
    P11_NAME(CKR_TEMPLATE_INCOMPLETE),
    P11_NAME(CKR_TEMPLATE_INCONSISTENT),
    P11_NAME(CKR_TOKEN_NOT_PRESENT),
    P11_NAME(CKR_TOKEN_NOT_RECOGNIZED),
    P11_NAME(CKR_TOKEN_WRITE_PROTECTED),
    P11_NAME(CKR_UNWRAPPING_KEY_HANDLE_INVALID),
    P11_NAME(CKR_UNWRAPPING_KEY_SIZE_RANGE),
    P11_NAME(CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT),
    P11_NAME(CKR_USER_ALREADY_LOGGED_IN),
    P11_NAME(CKR_USER_NOT_LOGGED_IN),
    P11_NAME(CKR_USER_PIN_NOT_INITIALIZED),
    P11_NAME(CKR_USER_TYPE_INVALID),
    P11_NAME(CKR_USER_ANOTHER_ALREADY_LOGGED_IN),
    P11_NAME(CKR_USER_TOO_MANY_TYPES),
    P11_NAME(CKR_WRAPPED_KEY_INVALID),
    P11_NAME(CKR_WRAPPED_KEY_LEN_RANGE),
    P11_NAME(CKR_WRAPPING_KEY_HANDLE_INVALID),
    P11_NAME(CKR_WRAPPING_KEY_SIZE_RANGE),
    P11_NAME(CKR_WRAPPING_KEY_TYPE_INCONSISTENT),
    P11_NAME(CKR_RANDOM_SEED_NOT_SUPPORTED),
    P11_NAME(CKR_RANDOM_NO_RNG),
    P11_NAME(CKR_BUFFER_TOO_SMALL),
    P11_NAME(CKR_SAVED_STATE_INVALID),
    P11_NAME(CKR_INFORMATION_SENSITIVE),
    P11_NAME(CKR_STATE_UNSAVEABLE),
    P11_NAME(CKR_CRYPTOKI_NOT_INITIALIZED),
    P11_NAME(CKR_CRYPTOKI_ALREADY_INITIALIZED),
    P11_NAME(CKR_MUTEX_BAD),
    P11_NAME(CKR_MUTEX_NOT_LOCKED),
    // Numbers of the remote time-stamp service, plus 3000 (4800 has no text).
    {KVERR_SERVLET_MIME_FORMAT,
     "Errore nel formato MIME passato dall'applicativo client alla servlet"},
    {KVERR_SERVLET_CONFIG, "Errori di configurazione della servlet"},
    {KVERR_SERVLET_MIME_PARSE,
     "Errori interni alla servlet eseguendo il parse del MIME ricevuto dal client."},
    {KVERR_SERVLET_PARAMETERS, "Errori nei parametri passati dal client alla servlet"},
    {KVERR_SERVLET_TEMP_DATA, "Errori interni alla servlet nella gestione dei dati temporanei"},
    {KVERR_SERVLET_DEBUG_INFO, "Informazioni di debug"},
    {KVERR_SERVLET_DTS_LIBRARY, "Errori interni dovuti alla libreria DTS"},
    {KVERR_SERVLET_MIME_LIBRARY, "Errori interni dovuti alla libreria MIME"},
    {KVERR_SERVLET_MIME_LIBRARY_2, "Errori interni dovuti alla libreria MIME"},
    P11_NAME(CKR_VENDOR_DEFINED),
    // PC/SC return codes.
    {0x80100001UL, "An internal consistency check failed"},
    {0x80100002UL, "The action was cancelled by an SCardCancel request"},
    {0x80100003UL, "The supplied handle was invalid"},
    {0x80100004UL, "One or more of the supplied parameters could not be properly interpreted"},
    {0x80100005UL, "Registry startup information is missing or invalid"},
    {0x80100006UL, "Not enough memory available to complete this command"},
    {0x80100007UL, "An internal consistency timer has expired"},
    {0x80100008UL, "The data buffer to receive returned data is too small for the returned data"},
    {0x80100009UL, "The specified reader name is not recognized"},
    {0x8010000AUL, "The user-specified timeout value has expired"},
    {0x8010000BUL, "The smart card cannot be accessed because of other connections outstanding"},
    {0x8010000CUL,
     "The operation requires a Smart Card, but no Smart Card is currently in the device"},
    {0x8010000DUL, "The specified smart card name is not recognized"},
    {0x8010000EUL, "The system could not dispose of the media in the requested manner"},
    {0x8010000FUL, "The requested protocols are incompatible with the protocol currently in use "
                   "with the smart card"},
    {0x80100010UL, "The reader or smart card is not ready to accept commands"},
    {0x80100011UL,
     "One or more of the supplied parameters values could not be properly interpreted"},
    {0x80100012UL, "The action was cancelled by the system, presumably to log off or shut down"},
    {0x80100013UL, "An internal communications error has been detected"},
    {0x80100014UL, "An internal error has been detected, but the source is unknown"},
    {0x80100015UL, "An ATR obtained from the registry is not a valid ATR string"},
    {0x80100016UL, "An attempt was made to end a non-existent transaction"},
    {0x80100017UL, "The specified reader is not currently available for use"},
    {0x80100018UL, "The operation has been aborted to allow the server application to exit"},
    {0x80100019UL, "The PCI Receive buffer was too small"},
    {0x8010001AUL, "The reader driver does not meet minimal requirements for support"},
    {0x8010001BUL, "The reader driver did not produce a unique reader name"},
    {0x8010001CUL, "The smart card does not meet minimal requirements for support"},
    {0x8010001DUL, "The Smart card resource manager is not running"},
    {0x8010001EUL, "The Smart card resource manager has shut down"},
    {0x8010001FUL, "An unexpected card error has occurred"},
    {0x80100020UL, "No primary provider can be found for the smart card"},
    {0x80100021UL, "The requested order of object creation is not supported"},
    {0x80100023UL, "The identified directory does not exist in the smart card"},
    {0x80100024UL, "The identified file does not exist in the smart card"},
    {0x80100025UL, "The supplied path does not represent a smart card directory"},
    {0x80100026UL, "The supplied path does not represent a smart card file"},
    {0x80100027UL, "Access is denied to this file"},
    {0x80100028UL, "The smart card does not have enough memory to store the information"},
    {0x80100029UL, "There was an error trying to set the smart card file object pointer"},
    {0x8010002AUL, "The supplied PIN is incorrect"},
    {0x8010002BUL, "An unrecognized error code was returned from a layered component"},
    {0x8010002CUL, "The requested certificate does not exist"},
    {0x8010002DUL, "The requested certificate could not be obtained"},
    {0x8010002EUL, "Cannot find a smart card reader"},
    {0x8010002FUL,
     "A communications error with the smart card has been detected. Retry the operation"},
    {0x80100030UL, "The requested key container does not exist on the smart card"},
    {0x80100031UL, "The Smart Card Resource Manager is too busy to complete this operation"},
    {0x80100065UL,
     "The reader cannot communicate with the card, due to ATR string configuration conflicts"},
    {0x80100066UL, "The smart card is not responding to a reset"},
    {0x80100067UL,
     "Power has been removed from the smart card, so that further communication is not possible"},
    {0x80100068UL, "The smart card has been reset, so any shared state information is invalid"},
    {0x80100069UL, "The smart card has been removed, so further communication is not possible"},
    {0x8010006AUL, "Access was denied because of a security violation"},
    {0x8010006BUL, "The card cannot be accessed because the wrong PIN was presented"},
    {0x8010006CUL, "The card cannot be accessed because the maximum number of PIN entry attempts "
                   "has been reached"},
    {0x8010006DUL, "The end of the smart card file has been reached"},
    {0x8010006EUL, "The user pressed 'Cancel'' on a Smart Card Selection Dialog"},
    {0x8010006FUL, "No PIN was presented to the smart card"},
    // The library's own numbers.
    {KVERR_BAD_INPUT_FORMAT, "Formato di input errato per l'oggetto specificato"},
    {KVERR_BAD_OUTPUT_FORMAT, "Formato di output errato per l'oggetto specificato"},
    {KVERR_BIO_NEW, "Errore nella funzione 'BIO_new'"},
    {KVERR_BAD_INPUT_FILENAME, "Nome del file di input errato"},
    {KVERR_BAD_OUTPUT_FILENAME, "Nome del file di output errato"},
    {KVERR_LOAD_PKCS7, "Unable to load PKCS7 object"},
    {KVERR_BIO_WRITE_FILENAME, "Errore nella funzione 'BIO_write_filename'"},
    {KVERR_BIO_READ_FILENAME, "Error in function 'BIO_read_filename'"},
    {KVERR_WRITE_CMS, "Impossibile scrivere l'oggetto cms"},
    {KVERR_PEM_READ_X509, "Errore nella funzione 'PEM_read_bio_X509'"},
    {KVERR_PEM_READ_PRIVATEKEY, "Errore nella funzione 'PEM_read_bio_PrivateKey'"},
    {KVERR_ADD_SIGNATURE, "Errore nella funzione 'add signature'"},
    {KVERR_CMS_DATAINIT, "Errore nella funzione 'cms dataInit'"},
    {KVERR_CMS_DATAFINAL, "Errore nella funzione 'cms dataFinal'"},
    {KVERR_PEM_WRITE, "Errore nella funzione 'PEM_write_bio'"},
    {KVERR_NO_SIGNATURE_FILE, "Nessun file di firma da verificare"},
    {KVERR_OPEN_OUTPUT, "Errore nell'apertura del file di output"},
    {KVERR_OPEN_KEY_FILE, "Errore nell'apertura del file della chiave"},
    {KVERR_READ_KEY_FILE, "Errore nella lettura del file della chiave"},
    {KVERR_OPEN_SIGNATURE_FILE, "Errore nell'apertura del file della firma"},
    {KVERR_READ_SIGNATURE_FILE, "Errore nella lettura del file della firma"},
    {KVERR_OUT_OF_MEMORY, "Memoria esaurita"},
    {KVERR_MISSING_KEY, "Chiave di firma/verifica mancante"},
    {KVERR_READ_PASSWORD, "Errore nella lettura della password"},
    {KVERR_OPEN_INPUT, "Errore nell'apertura del file di input"},
    {KVERR_OPEN_OUTPUT_FILE, "Errore nell'apertura del file di output"},
    {KVERR_OPEN_CERT_FILE, "Errore nell'apertura del file del certificato"},
    {KVERR_KEY_CERTIFICATE, "Errore: 'can't key certificate'"},
    {KVERR_READ_TEMP, "Errore nella lettura del file temporaneo"},
    {KVERR_WRITE_TEMP, "Errore nella scrittura nel file temporaneo"},
    {KVERR_OPEN_TEMP, "Errore nell'apertura del file temporaneo"},
    {KVERR_BAD_ALGORITHM, "Algoritmo errato o mancante"},
    {KVERR_BAD_ARGUMENT, "Argomento errato"},
    {KVERR_CONFIG_FILE, "Errore nel file di configurazione"},
    {KVERR_EXTENSION_SECTION, "Errore nella funzione 'loading extension section'"},
    {KVERR_NO_PRIVATE_KEY, "Chiave privata mancante"},
    {KVERR_REQUEST_NO_PUBLIC_KEY,
     "The certificate request appears to corrupted, it does not contain a public key"},
    {KVERR_UNPACK_PRIVATE_KEY, "Errore nello spacchettamento della chiave privata"},
    {KVERR_VERIFY_SIGNATURE, "Errore nella verifica della firma"},
    {KVERR_SIGNATURE_MISMATCH, "La firma non corrisponde al certificato della richiesta"},
    {KVERR_LOAD_SERIAL, "Unable to load serial number"},
    {KVERR_CONVERSION, "Errore nella conversione"},
    {KVERR_ADD_WORD, "Errore nella funzione 'Add_word'"},
    {KVERR_CA_KEY_MISMATCH,
     "Il certificato della CA e quello della chiave privata non corrispondono"},
    {KVERR_ENVIRONMENT, "Errore nella lettura delle variabili d'ambiente"},
    {KVERR_VERIFY_DATA, "Errore nella verifica dei dati"},
    {KVERR_SIGN_DATA, "Errore nella firma dei dati"},
    {KVERR_ALLOC, "Errore nell'allocazione di memoria"},
    {KVERR_HASH, "Errore nel calcolo della hash"},
    {KVERR_CREATE_CMS, "Errore nella creazione del pacchetto cms"},
    {KVERR_CHANGE_PIN, "Errore nel cambio del PIN"},
    {KVERR_NOT_LOGGED_IN, "L'utente non ha eseguito la login"},
    {KVERR_LOGOUT, "Errore nell'operazione di logout"},
    {KVERR_NOT_INITIALIZED, "Procedura non inizializzata"},
    {KVERR_READ_TOKEN_CERT, "Errore nella lettura del certificato dal dispositivo di firma"},
    {KVERR_UNPACK_CMS, "Errore nello spacchettamento del cms"},
    {KVERR_SIGN_HASH, "Errore nella firma della hash"},
    {KVERR_ADD_SIGNER_INFO, "Errore nell'aggiunta del 'signer info'"},
    {KVERR_CERT_EXPIRED, "Certificato scaduto"},
    {KVERR_BAD_MIME, "File MIME corrotto"},
    {KVERR_BUFFER_OVERFLOW, "Buffer overflow"},
    {KVERR_CERT_NOT_LOADED, "Certificato non caricato"},
    {KVERR_READER_BUSY, "Lettore dispositivo di firma occupato"},
    {KVERR_UNKNOWN_CIPHER, "Metodo di cifratura sconosciuto"},
    {KVERR_DECRYPT, "Errore nella decifratura"},
    {KVERR_NO_READER, "Nessun lettore di Smart Card rilevato"},
    {KVERR_NO_TOKEN, "Nessun dispositivo di firma rilevato"},
    {KVERR_ATR_NOT_FOUND, "ATR non trovato"},
    {KVERR_BAD_URL, "URL errata"},
    {KVERR_INTERNET_OPEN, "Errore nella funzione 'internet open'"},
    {KVERR_INTERNET_CONNECT, "Errore nella funzione 'internet connect'"},
    {KVERR_SEND_REQUEST, "Errore nella funzione 'internet send request'"},
    {KVERR_SEND_REQUEST_STATUS, "Errore nella funzione 'internet send request', stato non ok"},
    {KVERR_GET_TOKEN_INFO, "Errore nella funzione 'C_GetTokenInfo'"},
    {KVERR_CKAID_NOT_FOUND, "Errore, 'CKAID' non trovato"},
    {KVERR_CHANGE_PIN_NOT_ALLOWED, "Errore, Cambio PIN non permesso"},
    {KVERR_CARD_CONNECT, "Errore nella funzione 'card connect'"},
    {KVERR_CARD_STATUS, "Errore nella funzione 'card status'"},
    {KVERR_C_INITIALIZE, "Errore nella funzione 'c_initialize'"},
    {KVERR_CANCELLED, "Operazione annullata"},
    {KVERR_WRONG_PIN, "PIN errato"},
    {KVERR_LOGIN, "Errore nella funzione di login al dispositivo di firma"},
    {KVERR_SYSTEM_DIRECTORY, "Errore nella ricerca della directory di sistema di Windows"},
    {KVERR_MODULE_NOT_FOUND, "Libraria 'incryptoki2.so' non trovata"},
    {KVERR_READ_MODULE, "Errore nella lettura del file 'incryptoki2.so'"},
    {KVERR_WRITE_MODULE_CONF, "Errore nella scrittura del file 'incryptoki2.conf'"},
    {KVERR_CREATE_MODULE_CONF, "Error creating incryptoki2.conf"},
    {KVERR_TV_INIT, "Errore nella funzione 'tvInit'"},
    {KVERR_TV_VERIFY_DOCUMENT, "Errore nella funzione 'tvVerifyDocument'"},
    {KVERR_READ_CERT, "Errore nella lettura del certificato"},
    {KVERR_PROXY_AUTH, "Errore di autenticazione al Proxy"},
    {KVERR_OPEN_REQUEST, "Errore 'internet open request'"},
    {KVERR_ESTABLISH_CONTEXT, "Errore 'establish context'"},
    {KVERR_LIST_READERS, "Errore nella ricerca dei lettori Smart Card"},
    {KVERR_NOT_CNS, "Errore, non è un dispositivo di firma CNS"},
    {KVERR_COUNTERSIGN_EXEC, "Errore nell'esecuzione della controfirma"},
    {KVERR_PRIVATE_KEY_NOT_FOUND, "Chiave privata non trovata"},
    {KVERR_FORMAT_CONVERSION, "Errore nella conversione del formato"},
    {KVERR_DLOPEN, "Errore nella funzione 'dlopen'"},
    {KVERR_DLSYM, "Errore nella funzione 'dlsym'"},
    {KVERR_ALREADY_INITIALIZED, "Token già inizializzato"},
    {KVERR_TOKEN_NOT_INSERTED, "Dispositivo di firma non inserito"},
    {KVERR_NO_SCARD_SERVICE, "Servizio smart card non attivo"},
    {KVERR_TIMESTAMP, "Errore nell'operazione di marcatura temporale"},
    {KVERR_READ_SIGNER, "Errore nella lettura del firmatario"},
    {KVERR_READ_TS_RESPONSE, "Errore nella lettura del TimeStamping Response"},
    {KVERR_COUNTERSIGN, "Errore nell'operazione di controfirma"},
    {KVERR_KEY_CERT_MISMATCH, "La chiave privata del dispositivo non corrisponde al certificato"},
    {KVERR_CONTENT_MISMATCH, "Il contenuto non corrisponde a quello firmato"},
    {KVERR_CONTENT_UNCHECKED,
     "Impossibile verificare che il contenuto corrisponda a quello firmato: nessuna firma usa "
     "SHA-256"},
    {KVERR_SIGN_CANCELLED, "Operazione di firma annullata"},
    {KVERR_OUTPUT_EXISTS, "Il file firmato esiste già e non è stato sostituito"},
};

#undef P11_NAME

// Evaluated by the compiler for the assertion below, so it costs nothing at run time. The check
// matters because a misplaced row would not fail visibly: the binary search would step past some
// numbers that do have a text, and the user would get the generic message with a hexadecimal code
// instead.
constexpr bool sortedByValue()
{
    // Starts at 1 because each row is compared with the one before it, and std::size makes the
    // loop follow the table as rows are added. Equality is refused as well as disorder: of two
    // rows with one number the search would stop at the first, and the second text could never be
    // shown. For example CKR_PIN_INCORRECT (0xA0) followed by CKR_PIN_INVALID (0xA1) passes, while
    // the same two swapped, or 0xA0 twice, return false.
    for (std::size_t i = 1; i < std::size(kErrorTexts); ++i)
        if (kErrorTexts[i - 1].value >= kErrorTexts[i].value)
            return false;
    // Comparing neighbours is enough: if each number is larger than the one before, it is larger
    // than all those before it.
    return true;
}
// It also guards against changes made elsewhere, since most keys are constants from headers:
// renumbering a KVERR_ constant so that it passes its neighbour stops the build here. The blocks
// of the table follow the same order as the rows, with the library's own numbers after the last
// PC/SC code, 0x8010006F. A new row therefore goes where its value belongs, not simply at the end
// of the block it resembles.
static_assert(sortedByValue(), "error texts must be sorted by value, without duplicates");

// Returns the text for exactly this number, or null when the table has none; kvGetErrDescr relies
// on that null to build its generic message. The number is looked up as given, so the caller has
// to bring a sign-extended one back to 32 bits first.
const char* tableText(unsigned long value)
{
    // Kept in a variable because it serves twice: as the limit of the search, and as the answer
    // lower_bound gives when the number is larger than every key.
    const auto* end = std::end(kErrorTexts);
    // Finds the first row whose number is not below the one sought, halving the range at each
    // step. The comparison takes a row on the left and a bare number on the right, the order in
    // which lower_bound passes them, so no dummy row has to be built for the search. Swapping in
    // upper_bound would need the two parameters the other way round.
    const auto* it =
        std::lower_bound(std::begin(kErrorTexts), end, value,
                         [](const ErrorText& e, unsigned long v) { return e.value < v; });
    // The test against end comes first, as end is past the last row and must not be read. The
    // equality test is needed because lower_bound also stops at the next larger key: 0x80100022
    // has no row, so the search lands on 0x80100023, the numbers differ and the result is null
    // rather than the text about a missing directory.
    return it != end && it->value == value ? it->text : nullptr;
}

} // namespace

// Gives the number as it was stored and leaves it in place, so it can be read again. Unlike
// kvGetErrDescr it does not cut a sign-extended value: where unsigned long has 64 bits, a stored
// -1 comes back from here as ffffffffffffffff, while the description shows ffffffff.
unsigned long kvGetErrNum()
{
    return ErrNum;
}

// Describes the current ErrNum in three steps: bring a local copy to its 32-bit form, look it up
// in the table, and failing that print it in hexadecimal. ErrNum itself is not changed and the
// result is never null. Zero has no row, so after a success that left ErrNum at 0 the text is
// "Errore nell'applicazione, codice: 0x0"; a caller must go by the return code, not by whether
// there is a text.
const char* kvGetErrDescr()
{
    // Error numbers are 32-bit values. A negative one stored through a wider
    // signed type (a PC/SC failure stored as -1) is taken as the 32-bit value
    // it stands for, so -1 reads as ffffffff whatever the width of unsigned
    // long. Any other wide value is kept whole, for the lookup and the text:
    // a number that merely ends in a described one is not that error.
    unsigned long value = ErrNum;
    // True when bit 31 and all the bits above it are set, the pattern of a negative 32-bit value
    // that was widened. With a 64-bit unsigned long both sides are then 33 ones: ffffffff8010000c
    // passes and is cut to 8010000c, which has a row. A plain 8010000c shifts to 1, fails the test
    // and is right already. 10000000a0 fails too and stays whole, so it is not mistaken for
    // CKR_PIN_INCORRECT (a0). With a 32-bit unsigned long the mask changes nothing.
    if ((value >> 31) == (~0UL >> 31))
        value &= 0xFFFFFFFFUL;

    // Looks up the adjusted copy, not ErrNum, or a widened PC/SC code would miss its row. A text
    // found here is a literal and outlives later calls, unlike the buffer used below.
    if (const char* text = tableText(value))
        return text;

    // Valid until the next call; callers copy it at once.
    static char fallback[64];
    // The buffer has room to spare: the fixed part takes 36 characters and a 64-bit number at most
    // 16 hexadecimal digits, so 53 bytes with the terminator out of 64. A longer wording must keep
    // within that size, as snprintf would cut the end, which is where the code stands. The number
    // 4800, which has no row, is printed as 0x12c0.
    std::snprintf(fallback, sizeof fallback, "Errore nell'applicazione, codice: 0x%lx", value);
    return fallback;
}
