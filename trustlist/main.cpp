// vaki-trustlist: turns the trusted list of qualified trust services into the
// installation's caCertsList.
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "adminlist/adminlist.h"
#include "importer.h"
#include "trustlistoptions.h"

int main(int argc, char** argv)
{
    using namespace trustlist;
    const std::string folder = adminlist::adminFolder();
    const ParseResult parsed =
        parseOptions(std::vector<std::string>(argv + 1, argv + argc), folder);
    if (!parsed.error.empty()) {
        std::cerr << "vaki-trustlist: " << parsed.error << '\n';
        return ExitUsage;
    }
    switch (parsed.options.command) {
    case Command::Help:
        std::cout << helpText(folder);
        return ExitOk;
    case Command::Version:
        std::cout << "vaki-trustlist " << VAKI_VERSION << '\n';
        return ExitOk;
    case Command::Import:
        break;
    }
    return runImport(parsed.options, std::time(nullptr), std::cout, std::cerr);
}
