// vaki-trustlist: turns the trusted list of qualified trust services into the
// installation's caCertsList.
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "importer.h"
#include "options.h"

// Parses the command line, then either answers at once or hands over to runImport, whose result
// becomes the exit status. Help and version are handled here because parseOptions returns them
// without a list path or signer, which runImport needs.
int main(int argc, char** argv)
{
    using namespace trustlist;
    const ParseResult parsed =
        parseOptions(std::vector<std::string>(argv + 1, argv + argc), VAKI_DATA_DIR);
    if (!parsed.error.empty()) {
        std::cerr << "vaki-trustlist: " << parsed.error << '\n';
        return ExitUsage;
    }
    switch (parsed.options.command) {
    case Command::Help:
        std::cout << helpText(VAKI_DATA_DIR);
        return ExitOk;
    case Command::Version:
        std::cout << "vaki-trustlist " << VAKI_VERSION << '\n';
        return ExitOk;
    case Command::Import:
        break;
    }
    // The clock is read once, so the signer certificate and the list's next update are judged at
    // the same instant.
    return runImport(parsed.options, std::time(nullptr), std::cout, std::cerr);
}
