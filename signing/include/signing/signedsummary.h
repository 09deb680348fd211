// What a command tells about a signed file before it asks for the PIN:
// whether it can be read, whether its content is inside, and who signed it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::sign {

struct SignedFileSummary
{
    std::string error; // Italian text when the file cannot be read as a signed file
    bool embedded = false;
    // One entry per signer, in the file's order: the person's name (UTF-8),
    // none when the signer's certificate is not in the file.
    std::vector<std::optional<std::string>> signers;

    bool ok() const { return error.empty(); }
};

SignedFileSummary summariseSignedFile(const std::string& path);

// What is wrong with --content for a file whose content is (or is not)
// embedded; empty when nothing is.
std::string contentOptionProblem(bool embedded, bool contentGiven);

} // namespace kv::sign
