// The command line of vaki-trustlist. Without --ca-dir the list goes to the
// administrator's folder, which the programs read before the shipped list
// and which package upgrades leave alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trustlist {

enum class Command { Import, Help, Version };

struct Options
{
    Command command = Command::Import;
    std::string listPath;
    std::optional<std::string> signerCert; // --signer
    bool skipSignatureCheck = false;       // --no-signature-check
    bool allowOlder = false;               // --allow-older
    std::string caFolder;                  // --ca-dir, else the administrator's folder
    bool defaultFolder = true;             // no --ca-dir: the folder is made when missing
};

struct ParseResult
{
    Options options;
    std::string error; // in Italian; empty when the line is right
};

ParseResult parseOptions(const std::vector<std::string>& args, const std::string& defaultFolder);

std::string helpText(const std::string& defaultFolder);

} // namespace trustlist
