// The command line of vakifirma: one command, its options and its files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vakifirma {

enum class Command { Help, Version, Sign, AddSigner, CounterSign, Verify };

struct Options
{
    Command command = Command::Help;
    bool detached = false;               // sign: content left out of the signed file
    bool force = false;                  // sign: replace an existing output file
    std::optional<std::string> reader;   // --reader: instead of the stored one
    std::optional<std::string> keyId;    // --id: CKA_ID bytes, already decoded
    std::optional<int> pinFd;            // --pin-fd: read the PIN from here
    bool finalTry = false;               // --final-try: the PIN's last try may be used unasked
    std::optional<std::string> content;  // --content: detached content file
    std::optional<std::string> caFolder; // --ca-dir: folder holding caCertsList
    std::optional<int> signerIndex;      // --signer: 1-based, as verify numbers them
    bool noRevocation = false;           // --no-revocation: offline, revocation not checked
    std::vector<std::string> files;      // the command's files, in order
};

struct ParseResult
{
    Options options;
    std::string error; // Italian text; empty when the line is usable
};

ParseResult parseOptions(const std::vector<std::string>& arguments);

// "--help" text: commands, options, the PIN, exit statuses.
std::string helpText();

// The text of an identifier as --id takes it back: itself when every byte is
// printable ASCII, else "hex:" and its bytes in hexadecimal.
std::string keyIdText(const std::string& id);

} // namespace vakifirma
