// The command line of vaki-trustlist.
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
    std::string caFolder;                  // --ca-dir, else the installation's data folder
};

struct ParseResult
{
    Options options;
    std::string error; // in Italian; empty when the line is right
};

ParseResult parseOptions(const std::vector<std::string>& args, const std::string& defaultFolder);

std::string helpText(const std::string& defaultFolder);

} // namespace trustlist
