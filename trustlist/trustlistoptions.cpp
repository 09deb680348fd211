/*
 * Turns the command line into Options or an Italian error, and composes the help text.
 * parseOptions reads the arguments once from left to right, then applies the rules that need the
 * whole line: a single list file, and either a signer certificate or the explicit choice to skip
 * the check, not both. Paths are kept as typed and nothing is opened here. After an error the
 * options may be half filled, so the error has to be looked at first.
 */
#include "trustlistoptions.h"

namespace trustlist {

ParseResult parseOptions(const std::vector<std::string>& args, const std::string& defaultFolder)
{
    ParseResult result;
    Options& options = result.options;
    options.caFolder = defaultFolder;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Help and version return at once, before the rules on the whole line, so they need
        // neither a file nor a signer. An error found earlier still wins: "--foo --help" reports
        // the unknown option, "--help --foo" shows the help.
        if (arg == "-h" || arg == "--help") {
            options.command = Command::Help;
            return result;
        }
        if (arg == "--version") {
            options.command = Command::Version;
            return result;
        }
        if (arg == "--signer" || arg == "--ca-dir") {
            // The next argument is the value whatever it begins with, and ++i below steps over it
            // so that it is not read again as a file or an option. emplace() makes an empty string
            // that the assignment fills; a repeated option replaces the earlier value.
            if (!hasValue || args[i + 1].empty()) {
                result.error = "l'opzione " + arg + " vuole un argomento";
                return result;
            }
            (arg == "--signer" ? options.signerCert.emplace() : options.caFolder) = args[++i];
            // arg still refers to the option itself although i has moved on to its value. Once
            // --ca-dir has been seen the flag stays false, whatever options follow.
            options.defaultFolder = options.defaultFolder && arg != "--ca-dir";
        } else if (arg == "--no-signature-check") {
            options.skipSignatureCheck = true;
        } else if (arg == "--allow-older") {
            options.allowOlder = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            result.error = "opzione sconosciuta " + arg;
            return result;
        } else {
            // A lone "-" also lands here, as the option test above wants more than one character.
            files.push_back(arg);
        }
    }
    // Checked after the loop, so the file may stand before, between or after the options.
    if (files.size() != 1) {
        result.error = "indicare un solo file della lista di fiducia (vaki-trustlist --help)";
        return result;
    }
    options.listPath = files.front();
    if (options.signerCert && options.skipSignatureCheck) {
        result.error = "--signer e --no-signature-check si escludono";
        return result;
    }
    // Leaving the signer out is not taken as consent to skip the check: that has to be asked for
    // by its own option.
    if (!options.signerCert && !options.skipSignatureCheck) {
        result.error = "indicare il certificato del firmatario della lista con --signer "
                       "(o, a proprio rischio, --no-signature-check)";
        return result;
    }
    return result;
}

// The folder is inserted into the text, so the help shows the default that the caller really
// passes.
std::string helpText(const std::string& defaultFolder)
{
    return "Uso: vaki-trustlist --signer CERTIFICATO [--ca-dir CARTELLA] [--allow-older] "
           "LISTA.xml\n"
           "     vaki-trustlist --no-signature-check [--ca-dir CARTELLA] [--allow-older] "
           "LISTA.xml\n"
           "\n"
           "Legge la lista di fiducia dei servizi fiduciari qualificati (XML firmato,\n"
           "come quella pubblicata per l'Italia), ne verifica la firma con il\n"
           "certificato del firmatario indicato e scrive i certificati delle autorità\n"
           "CA/QC in stato \"granted\" come caCertsList dell'installazione, letto\n"
           "dai programmi prima di quello fornito dal pacchetto e mai toccato dagli\n"
           "aggiornamenti. I servizi che emettono solo certificati per l'autenticazione\n"
           "di siti web non sono importati.\n"
           "\n"
           "  --signer CERTIFICATO   certificato (PEM o DER) di chi firma la lista;\n"
           "                         con una firma non valida nulla viene modificato\n"
           "  --no-signature-check   non verifica la firma (sconsigliato; lo segnala)\n"
           "  --ca-dir CARTELLA      scrive CARTELLA/caCertsList invece di\n"
           "                         " +
           defaultFolder +
           "/caCertsList\n"
           "  --allow-older          importa anche una lista con numero di sequenza\n"
           "                         anteriore a quello installato, o uguale ma con\n"
           "                         autorità diverse (lo segnala)\n"
           "  -h, --help             mostra questo aiuto\n"
           "  --version              mostra la versione\n"
           "\n"
           "Stato di uscita: 0 caCertsList scritto; 1 firma mancante o non valida;\n"
           "2 riga di comando errata; 3 documento che non è una lista di fiducia o senza\n"
           "autorità da importare; 4 file illeggibile o caCertsList non scrivibile;\n"
           "5 lista anteriore a quella installata, o con lo stesso numero e autorità\n"
           "diverse.\n";
}

} // namespace trustlist
