/*
 * Gives C++ callers typed access to the C signing functions. Each call copies its strings into
 * writable buffers, sets the option it needs, runs one kv function and converts the return code to
 * an EngineResult. The options are settings held outside the call, so a guard object keeps them in
 * force until the function has returned and then restores the default.
 */
#include "signing/engine.h"

#include <QFile>

#include "signing/kvsign.h"

namespace kv::sign {

namespace {

// A writable, NUL-terminated copy of `text` for one call: the C functions
// take char* although they do not write through it.
class CallText
{
public:
    explicit CallText(const std::string& text) : copy(text.begin(), text.end())
    {
        copy.push_back('\0');
    }
    // The pointer lives as long as this object, so callers keep it in a named local until the C
    // call returns.
    char* get() { return copy.data(); }

private:
    std::vector<char> copy;
};

EngineResult resultOf(int rc)
{
    return kv::device::outcomeOf(rc);
}

// Sets the choice for one call and puts the engine's default back after it.
class UncheckedContentFor
{
public:
    explicit UncheckedContentFor(UncheckedContent choice)
    {
        kvAllowUncheckedContent(choice == UncheckedContent::Allowed);
    }
    ~UncheckedContentFor() { kvAllowUncheckedContent(false); }
    // A copy would reset the setting when destroyed, while the original was still relying on it.
    UncheckedContentFor(const UncheckedContentFor&) = delete;
    UncheckedContentFor& operator=(const UncheckedContentFor&) = delete;
};

// The same for an existing output.
class ExistingOutputFor
{
public:
    explicit ExistingOutputFor(ExistingOutput choice)
    {
        kvKeepExistingOutput(choice == ExistingOutput::Kept);
    }
    // Resets to false rather than to the earlier value, so these guards do not nest.
    ~ExistingOutputFor() { kvKeepExistingOutput(false); }
    ExistingOutputFor(const ExistingOutputFor&) = delete;
    ExistingOutputFor& operator=(const ExistingOutputFor&) = delete;
};

} // namespace

// encodeName yields the bytes the file system uses, so the name can go to C file functions
// unchanged.
FileName::FileName(const QString& name) : bytes(QFile::encodeName(name).toStdString()) {}

EngineResult signFile(const std::string& keyId, const FileName& input, const FileName& output,
                      SignatureForm form, ExistingOutput existing)
{
    CallText id(keyId), in(input.native()), out(output.native());
    // Lives to the end of the function, so the setting is reset only after the return value has
    // been computed.
    const ExistingOutputFor choice(existing);
    return resultOf(form == SignatureForm::Detached
                        ? kvSignFileDetached(id.get(), in.get(), out.get())
                        : kvSignFile(id.get(), in.get(), out.get()));
}

EngineResult addSignature(const std::string& keyId, const FileName& signedFile,
                          UncheckedContent unchecked)
{
    CallText id(keyId), target(signedFile.native());
    const UncheckedContentFor choice(unchecked);
    return resultOf(kvAddSignLite(id.get(), target.get()));
}

EngineResult addSignature(const std::string& keyId, const FileName& signedFile,
                          const FileName& content, UncheckedContent unchecked)
{
    CallText id(keyId), target(signedFile.native()), detached(content.native());
    const UncheckedContentFor choice(unchecked);
    return resultOf(kvAddSignDetached(id.get(), target.get(), detached.get()));
}

EngineResult counterSign(const std::string& keyId, const std::vector<unsigned char>& ownCertDer,
                         const FileName& signedFile, int index)
{
    CallText id(keyId), target(signedFile.native());
    // DER can contain zero bytes, so the certificate is passed with its length and not as a
    // CallText.
    std::vector<char> cert(ownCertDer.begin(), ownCertDer.end());
    return resultOf(kvAddCounterSignAt(cert.data(), static_cast<int>(cert.size()), id.get(),
                                       target.get(), index));
}

} // namespace kv::sign
