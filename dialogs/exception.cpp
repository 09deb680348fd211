#include "dialogs/exception.h"

namespace {

// Built once and shared: every Exception copies it cheaply (implicit sharing).
QMap<Exception::Code, QString> messageTable()
{
    static const QMap<Exception::Code, QString> table = {
        {Exception::OK, "OK: "},
        {Exception::GENERIC, "generico: "},
        {Exception::INI_READ_ERROR, "Errore nella lettura del file di inizializzazione"},
        {Exception::INI_NOT_SET, "Errore nella lettura del file di inizializzazione"},
        {Exception::DEVICE_CONNECTION_ERROR,
         "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA"},
        {Exception::FIREFOX_CONFIG_ERROR,
         "Errore nell'accesso al file di configurazione del browser Firefox"},
        {Exception::PASSWORD_CRYPT_ERROR,
         "Errore nell'operazione di cifratura/decifratura della password"},
        {Exception::TEMP_FILE_OPEN_ERROR, "Errore nell'apertura del file temporaneo"},
        {Exception::ATR_READ_ERROR, "Errore nella lettura del codice ATR del Dispositivo di Firma"},
        {Exception::PKCS11_LOAD_ERROR, "Errore nel caricamento della libreria PKCS#11"},
        {Exception::CERT_READ_ERROR,
         "Errore nella lettura dei certificati dal Dispositivo di Firma"},
        {Exception::VERIFY_LIB_INIT_ERROR,
         "Errore nell'inizializzazione della libreria di verifica"},
        {Exception::VERIFY_RESULT_READ_ERROR, "Errore nella lettura dell'esito della verifica"},
        {Exception::NO_SIGNATURE_CERT,
         "Nessun certificato di firma presente sul Dispositivo di Firma"},
        {Exception::SLOT_READ_ERROR, "Errore nella lettura dello slot"},
        {Exception::CLAMWIN_INI_READ_ERROR,
         "Errore nella lettura del file di inizializzazione di ClamWin"},
        {Exception::PROGRAM_EXEC_ERROR, "Errore nell'esecuzione del programma"},
        {Exception::INTERNET_CONNECTION_ERROR, "Errore nella connessione internet"},
        {Exception::TEMP_FILE_ACCESS_ERROR, "Errore nell'accesso a un file temporaneo"},
        {Exception::BASE64_DECODE_ERROR, "Errore nella decodifica del file da base 64"},
        {Exception::NO_READER_SET, "Nessun lettore impostato"},
    };
    return table;
}

} // namespace

Exception::Exception(Exception::Code code, QString const& detail)
    : code(code), detail(detail), messages(messageTable())
{}

Exception::~Exception() = default;

Exception::Code Exception::getCode() const
{
    return code;
}

QString Exception::getMessage() const
{
    QString text = messages.contains(code) ? messages.value(code) : QString("undefined exception ");
    if (!detail.isNull())
        text += "\n" + detail;
    return text;
}
