// vakifirma: signs files with the signature device into CAdES-BES files, adds
// signers and counter-signatures, and verifies signed files.
#include <iostream>
#include <string>
#include <vector>

#include "commandline.h"
#include "commands.h"
#include "exitcodes.h"

// Parses the command line and hands the options to the chosen command, whose return value becomes
// the exit status. A parse error goes to stderr and ends the program before any command runs,
// while help and version go to stdout.
int main(int argc, char** argv)
{
    using namespace vakifirma;
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "vakifirma: " << parsed.error << '\n';
        return ExitUsage;
    }
    switch (parsed.options.command) {
    case Command::Help:
        std::cout << helpText();
        return ExitOk;
    case Command::Version:
        std::cout << "vakifirma " << VAKI_VERSION << '\n';
        return ExitOk;
    case Command::Sign:
        return runSign(parsed.options);
    case Command::AddSigner:
        return runAddSigner(parsed.options);
    case Command::CounterSign:
        return runCounterSign(parsed.options);
    case Command::Verify:
        return runVerify(parsed.options);
    }
    // Reached only if the command matches no case above; it then counts as wrong usage.
    return ExitUsage;
}
