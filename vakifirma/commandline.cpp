/*
 * Turns the argument list into a ParseResult, and holds the help text and the printable form of a
 * key identifier. The first argument is looked up in one table of commands; the remaining ones are
 * walked once, left to right, and split into files and options, with a second table naming the
 * options. An option must be allowed for the command, appear once and have a value exactly when
 * its table row asks for one, before its value is checked and stored. The first problem ends the
 * walk with an Italian message, so the caller must look at the error before using the options,
 * which may then be half filled. Nothing here opens a file or a device.
 */
#include "commandline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vakifirma {
namespace {

// One row per command that works on files; help and version are recognised before this table is
// searched.
struct CommandName
{
    const char* name;
    Command command;
    // Both bounds are inclusive. The minimum of 1 is what lets the run functions read files[0]
    // without testing the size.
    std::size_t minFiles;
    std::size_t maxFiles;
    const char* fileUsage; // what the files are, for the message when they are wrong
};

// Only sign takes a second file, its output; the other commands name just the signed file.
const CommandName kCommands[] = {
    {"sign", Command::Sign, 1, 2, "FILE [FIRMATO]"},
    {"add-signer", Command::AddSigner, 1, 1, "FIRMATO"},
    {"countersign", Command::CounterSign, 1, 1, "FIRMATO"},
    {"verify", Command::Verify, 1, 1, "FIRMATO"},
};

enum class Option {
    Detached,
    Force,
    Reader,
    Id,
    PinFd,
    FinalTry,
    Content,
    CaDir,
    Signer,
    NoRevocation
};

// Ties an option's spelling to its enumerator. takesValue must agree with what apply does: an
// option marked false always reaches apply with an empty value.
struct OptionName
{
    const char* name;
    Option option;
    bool takesValue;
};

const OptionName kOptions[] = {
    {"--detached", Option::Detached, false},  {"--force", Option::Force, false},
    {"--reader", Option::Reader, true},       {"--id", Option::Id, true},
    {"--pin-fd", Option::PinFd, true},        {"--content", Option::Content, true},
    {"--ca-dir", Option::CaDir, true},        {"--signer", Option::Signer, true},
    {"--final-try", Option::FinalTry, false}, {"--no-revocation", Option::NoRevocation, false},
};

// Decides which options a command accepts, so that an option the command would ignore is refused
// instead of silently dropped. A new enumerator needs a case here as well as in kOptions and
// apply.
bool allowed(Command command, Option option)
{
    // The three commands that sign, and so need a reader, a key and a PIN; verify does not use the
    // device.
    const bool device = command == Command::Sign || command == Command::AddSigner ||
                        command == Command::CounterSign;
    switch (option) {
    case Option::Detached:
        return command == Command::Sign;
    case Option::Force:
        // The meaning differs by command: sign replaces an existing output file, while add-signer
        // goes on over signatures that are not valid or content that cannot be compared.
        return command == Command::Sign || command == Command::AddSigner;
    case Option::Reader:
    case Option::Id:
    case Option::PinFd:
    case Option::FinalTry:
        return device;
    case Option::Content:
        return command == Command::AddSigner || command == Command::Verify;
    case Option::CaDir:
        return command == Command::Verify;
    case Option::NoRevocation:
        // add-signer is included because it verifies the signatures already present, revocation
        // too, before adding its own.
        return command == Command::Verify || command == Command::AddSigner;
    case Option::Signer:
        return command == Command::CounterSign;
    }
    return false;
}

// A whole decimal number in [min, INT_MAX]; nothing else.
std::optional<int> parseNumber(const std::string& text, int min)
{
    // The digits-only test comes first because strtol alone would accept leading spaces and a
    // sign: " 5" and "+5" are refused here, while "007" passes and gives 7. The lambda takes
    // unsigned char because isdigit is undefined for negative values.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The INT_MAX test keeps the cast below exact where long is wider than int: 2147483647 is
    // accepted, 2147483648 is not.
    if (errno != 0 || *end != '\0' || value < min || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

// The value of one hexadecimal digit in either case, or -1 for any other character, which
// decodeKeyId tests before combining the pair.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "hex:0a1b" gives its bytes, any other text itself.
std::optional<std::string> decodeKeyId(const std::string& text)
{
    const std::string prefix = "hex:";
    // The prefix is matched in lower case only, so "HEX:0a" is taken as plain text. Text shorter
    // than the prefix compares unequal and is returned as it is, even when empty; apply refuses
    // the empty one.
    if (text.compare(0, prefix.size(), prefix) != 0)
        return text;
    const std::string hex = text.substr(prefix.size());
    // A bare "hex:" and an odd number of digits are refused; the even length also keeps hex[i + 1]
    // inside the string in the loop.
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "0a" the digits are 0 and 10, giving byte 10; for "1b" they are 1 and 11, giving 27.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Applies one option with its value; returns the error text, empty on success.
std::string apply(Options& options, Option option, const std::string& name,
                  const std::string& value)
{
    switch (option) {
    case Option::Detached:
        options.detached = true;
        return {};
    case Option::Force:
        options.force = true;
        return {};
    case Option::Reader:
        if (value.empty())
            return "Il nome del lettore (--reader) è vuoto";
        options.reader = value;
        return {};
    case Option::Id: {
        // The checks run on the decoded bytes, so "hex:00" is caught by the zero byte test
        // although its text holds no such byte.
        const std::optional<std::string> id = decodeKeyId(value);
        if (!id)
            return "Identificativo della chiave non valido: " + value +
                   " (dopo \"hex:\" servono coppie di cifre esadecimali)";
        if (id->empty())
            return "L'identificativo della chiave (--id) è vuoto";
        if (id->find('\0') != std::string::npos)
            return "L'identificativo della chiave non può contenere byte zero";
        options.keyId = *id;
        return {};
    }
    case Option::PinFd: {
        // Descriptor 0, standard input, is accepted, hence the minimum of 0.
        const std::optional<int> fd = parseNumber(value, 0);
        if (!fd)
            return "Descrittore di file non valido per " + name + ": " + value;
        options.pinFd = *fd;
        return {};
    }
    case Option::FinalTry:
        options.finalTry = true;
        return {};
    case Option::Content:
        if (value.empty())
            return "Il nome del file del contenuto (--content) è vuoto";
        options.content = value;
        return {};
    case Option::CaDir:
        if (value.empty())
            return "Il nome della cartella (--ca-dir) è vuoto";
        options.caFolder = value;
        return {};
    case Option::NoRevocation:
        options.noRevocation = true;
        return {};
    case Option::Signer: {
        // Only the lower bound can be checked here; runCounterSign compares the number with the
        // signatures in the file and subtracts 1 to get the position.
        const std::optional<int> index = parseNumber(value, 1);
        if (!index)
            return "Numero di firmatario non valido: " + value + " (i firmatari si contano da 1)";
        options.signerIndex = *index;
        return {};
    }
    }
    return {};
}

} // namespace

ParseResult parseOptions(const std::vector<std::string>& arguments)
{
    ParseResult result;
    Options& options = result.options;
    // The list does not include the program name: its first element is the command. This test must
    // precede front(), which is undefined on an empty vector.
    if (arguments.empty()) {
        result.error = "Comando mancante. Per l'elenco dei comandi: vakifirma --help";
        return result;
    }
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help") {
        options.command = Command::Help;
        return result;
    }
    // Recognised only in first place; after a command, --version is not in kOptions and is
    // refused.
    if (first == "--version") {
        options.command = Command::Version;
        return result;
    }
    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands)
        if (first == candidate.name)
            command = &candidate;
    if (command == nullptr) {
        result.error = "Comando sconosciuto: " + first + ". Per l'elenco: vakifirma --help";
        return result;
    }
    options.command = command->command;

    std::vector<Option> seen;
    bool onlyFiles = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument are shorter than 2 and count as files; the empty one is
        // refused after the loop. Testing onlyFiles first makes everything after "--" a file, even
        // a second "--" or a name such as "-x.pdf".
        if (onlyFiles || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // The reset drops whatever was already read and restores the default command, Help.
            // The return skips the file count, so "sign --help" works without a file.
            options = Options();
            return result;
        }
        const std::size_t equals = argument.find('=');
        // Without "=", find gives npos and substr keeps the whole argument. "--pin-fd=3" gives the
        // name "--pin-fd".
        const std::string name = argument.substr(0, equals);
        const OptionName* option = nullptr;
        for (const OptionName& candidate : kOptions)
            if (name == candidate.name)
                option = &candidate;
        // The null test must come first, since the second operand reads through the pointer.
        if (option == nullptr || !allowed(command->command, option->option)) {
            result.error = "Opzione non prevista per " + std::string(command->name) + ": " + name;
            return result;
        }
        if (std::find(seen.begin(), seen.end(), option->option) != seen.end()) {
            result.error = "Opzione ripetuta: " + name;
            return result;
        }
        seen.push_back(option->option);
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                // Only the first "=" separates, so "--content=a=b" gives "a=b". "--reader=" gives
                // an empty value, which apply refuses.
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like: "--reader --force" names a
                // reader "--force". Advancing i keeps the loop from reading the value again as a
                // file or an option.
                value = arguments[++i];
            } else {
                result.error = "L'opzione " + name + " richiede un valore";
                return result;
            }
        } else if (equals != std::string::npos) {
            result.error = "L'opzione " + name + " non prende valori";
            return result;
        }
        result.error = apply(options, option->option, name, value);
        if (!result.error.empty())
            return result;
    }

    // Counted after the whole walk because files and options may be mixed in any order. For
    // example "verify a b" has 2 files against a maximum of 1 and gives "Troppi argomenti" with
    // the usage of verify.
    if (options.files.size() < command->minFiles || options.files.size() > command->maxFiles) {
        result.error = std::string(options.files.size() < command->minFiles ? "File mancante"
                                                                            : "Troppi argomenti") +
                       ". Uso: vakifirma " + command->name + " [OPZIONI] " + command->fileUsage;
        return result;
    }
    for (const std::string& file : options.files)
        if (file.empty()) {
            result.error = "Nome di file vuoto";
            return result;
        }
    return result;
}

// The reverse of decodeKeyId, for showing an identifier that can be typed after --id.
std::string keyIdText(const std::string& id)
{
    // The bounds leave out the space, 0x20, and DEL, 0x7f. Text that itself starts with "hex:" is
    // also written in hexadecimal, otherwise decodeKeyId would decode it instead of returning it
    // unchanged.
    const bool printable = !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7f;
    }) && id.compare(0, 4, "hex:") != 0;
    if (printable)
        return id;
    static const char digits[] = "0123456789abcdef";
    std::string text = "hex:";
    // unsigned char keeps both indexes within 0 to 15; a negative char would shift to a negative
    // index. The three bytes "A b" come out as "hex:412062".
    for (unsigned char c : id) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 0x0f]);
    }
    return text;
}

// Written by hand, not built from kCommands and kOptions, so a change to a command, an option or
// an exit status has to be repeated here.
std::string helpText()
{
    // A raw string: line breaks and quotes are printed as they stand, and the text must not
    // contain a closing parenthesis directly followed by a double quote, which would end it.
    return R"(vakifirma: firma file con il dispositivo di firma (CNS o Marvok) in formato
CAdES-BES (CMS SignedData, SHA-256) e verifica i file firmati.

Uso:
  vakifirma sign [--detached] [--force] [OPZIONI DISPOSITIVO] FILE [FIRMATO]
      Firma FILE. Senza FIRMATO scrive FILE.p7m (contenuto incluso) oppure,
      con --detached, FILE.p7s (firma separata dal contenuto). Un FIRMATO
      già esistente è sostituito solo con --force.
  vakifirma add-signer [--content CONTENUTO] [--force] [--no-revocation]
                       [OPZIONI DISPOSITIVO] FIRMATO
      Aggiunge una firma al file firmato; per una firma separata indicare il
      file del contenuto con --content. Il contenuto deve essere quello
      firmato dalle firme presenti (se ne confronta l'impronta SHA-256); se
      nessuna firma presente usa SHA-256 il confronto non è possibile e la
      firma è aggiunta solo con --force. A un file con firme non valide la
      firma è aggiunta solo con --force. Un file in base 64 (anche PEM)
      resta in base 64.
  vakifirma countersign [--signer N] [OPZIONI DISPOSITIVO] FIRMATO
      Aggiunge una controfirma alla firma numero N (come la numera verify);
      si può omettere quando il file ha una sola firma.
  vakifirma verify [--content CONTENUTO] [--ca-dir CARTELLA] [--no-revocation]
                   FIRMATO
      Verifica ogni firma e controfirma: integrità, attributo
      signing-certificate-v2, data di firma, nome e codice fiscale del
      firmatario, emittente del certificato fra le autorità fidate (il file
      caCertsList importato dall'amministratore in /etc/vaki, se c'è, se no
      quello della cartella dei dati dell'installazione; o quello di CARTELLA),
      revoca del certificato (CRL e OCSP della sua autorità, attraverso i
      proxy impostati in VaKi Util, ~/.vaki/vaki.ini; le CRL restano in
      ~/.vaki/crl fino al loro prossimo aggiornamento). Una firma apposta
      dopo la revoca del certificato non è valida.
      Accetta file DER o in base 64. Non usa il dispositivo.

Opzioni dispositivo:
  --reader LETTORE  il lettore da usare (come lo elenca PC/SC, oppure Marvok);
                    senza, quello scelto in VaKi Util (~/.vaki/vaki.ini)
  --id ID           il CKA_ID della chiave e del certificato da usare (testo,
                    oppure hex:CIFRE); senza, l'unico certificato di
                    non ripudio del dispositivo
  --pin-fd N        legge il PIN dal descrittore di file N (una riga), per gli
                    script; senza, lo chiede sul terminale senza mostrarlo.
                    Il PIN non si passa mai sulla riga di comando né
                    nell'ambiente.
  --final-try       quando al PIN resta un solo tentativo (un altro PIN
                    errato lo blocca) lo usa senza chiedere conferma; con
                    --pin-fd, senza questa opzione l'ultimo tentativo non è
                    usato e l'uscita è 6

Altre opzioni:
  --no-revocation   (verify, add-signer) non controlla la revoca dei
                    certificati, per l'uso senza rete; verify lo scrive e
                    dà l'esito senza quel controllo
  -h, --help        questo testo
  --version         la versione

Codici di uscita:
  0  operazione riuscita; verify: ogni firma valida, ogni emittente fidato
  1  verify: almeno una firma (o controfirma) non valida; add-signer: il
     file contiene firme non valide (senza --force)
  2  riga di comando errata
  3  verify: firme valide, ma almeno un emittente non è fra quelli fidati
  4  file non leggibile, non scrivibile o non firmato
  5  lettore non impostato, dispositivo assente o non riconosciuto
  6  PIN non inserito, errato o bloccato, o ultimo tentativo non confermato
  7  certificato di firma assente, ambiguo, sconosciuto o scaduto
  8  firma non riuscita
  9  verify: firme valide come PKCS#7, ma almeno una non CAdES-BES (senza
     attributo signing-certificate)
  10  verify: firme verificate, ma almeno una con un algoritmo di impronta
     non più ammesso (MD5; SHA-1 per le firme dal 1° luglio 2011)
  11  verify: nessuna firma non valida, ma la revoca di almeno un
     certificato non è verificabile (rete assente, tempo scaduto, nessuna
     CRL né servizio OCSP indicati): firme non controllate
)";
}

} // namespace vakifirma
