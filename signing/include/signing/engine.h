// The signing engine for C++ callers: the C functions of kvsign.h take
// writable NUL-terminated char buffers and leave the reason of a failure in
// ErrNum, where the next call may overwrite it. These take the program's own
// strings and paths and hand back the outcome captured at the call.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "cardlib/device/outcome.h"

namespace kv::sign {

// A file's name as the engine opens it: the bytes of a std::string or of a
// std::filesystem::path as they are, a QString in the encoding Qt uses for
// file names.
class FileName
{
public:
    FileName(const char* name) : bytes(name != nullptr ? name : "") {}
    FileName(std::string name) : bytes(std::move(name)) {}
    FileName(const std::filesystem::path& name) : bytes(name.native()) {}
    FileName(const QString& name);

    const std::string& native() const { return bytes; }

private:
    std::string bytes;
};

// What an engine call ended with: the card library's outcome, its error
// number and text taken right after the C function returned.
using EngineResult = kv::device::Outcome;

enum class SignatureForm { Embedded, Detached };

// What becomes of a file already named `output` when the new one is
// complete: replaced in one rename, or kept (the call then fails with
// KVERR_OUTPUT_EXISTS and writes nothing).
enum class ExistingOutput { Replaced, Kept };

// Signs `input` into `output` with the key whose CKA_ID is `keyId`: the
// content inside the signed file, or beside it (kvSignFile,
// kvSignFileDetached). The choice about an existing output holds for this
// call only.
EngineResult signFile(const std::string& keyId, const FileName& input, const FileName& output,
                      SignatureForm form = SignatureForm::Embedded,
                      ExistingOutput existing = ExistingOutput::Replaced);

// Whether a signature may be added to a file whose content cannot be checked
// against the signatures it has; the engine refuses by default.
enum class UncheckedContent { Refused, Allowed };

// Adds a signer to `signedFile`, in place (kvAddSignLite). The choice about
// unchecked content holds for this call only.
EngineResult addSignature(const std::string& keyId, const FileName& signedFile,
                          UncheckedContent unchecked = UncheckedContent::Refused);
// The same for a detached signature whose content is `content`
// (kvAddSignDetached).
EngineResult addSignature(const std::string& keyId, const FileName& signedFile,
                          const FileName& content,
                          UncheckedContent unchecked = UncheckedContent::Refused);

// Counter-signs the signer at `index` (from 0, in the file's order) of
// `signedFile` with the key `keyId`, whose certificate is `ownCertDer`
// (kvAddCounterSignAt).
EngineResult counterSign(const std::string& keyId, const std::vector<unsigned char>& ownCertDer,
                         const FileName& signedFile, int index);

} // namespace kv::sign
