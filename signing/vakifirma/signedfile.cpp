/*
 * Turns a file on disk into a parsed CMS structure, trying DER first and falling back to base 64.
 * In the fallback the text is stripped of its PEM frame, decoded and parsed again, and whatever
 * results must be of the signed-data type. signedFileLayout answers a lighter question through the
 * kv::sign reader and shares no state with this path.
 */
#include "signedfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "signing/signedinput.h"

namespace vakifirma {
namespace {

// The text between a "-----BEGIN ...-----" line and its "-----END" line, or
// the whole text when it has no such frame.
std::string unframed(const std::string& text)
{
    const std::size_t begin = text.find("-----BEGIN");
    if (begin == std::string::npos)
        return text;
    const std::size_t bodyStart = text.find('\n', begin);
    if (bodyStart == std::string::npos)
        return std::string();
    // With the line break at 17 and the end marker at 23, substr takes 5 characters from 18.
    // Without an end marker the rest of the text is taken.
    const std::size_t end = text.find("-----END", bodyStart);
    return text.substr(bodyStart + 1,
                       end == std::string::npos ? std::string::npos : end - bodyStart - 1);
}

// Base-64 decoding that skips line breaks and blanks; empty on any other
// character or a broken ending.
std::vector<unsigned char> decodeBase64(const std::string& text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            compact.push_back(c);
    // Four characters give three bytes; the extra three leave room for an incomplete last group.
    std::vector<unsigned char> out(compact.size() / 4 * 3 + 3);
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                        EVP_ENCODE_CTX_free);
    if (!ctx || compact.empty())
        return {};
    EVP_DecodeInit(ctx.get());
    int written = 0;
    int tail = 0;
    if (EVP_DecodeUpdate(ctx.get(), out.data(), &written,
                         reinterpret_cast<const unsigned char*>(compact.data()),
                         static_cast<int>(compact.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), out.data() + written, &tail) != 1)
        return {};
    // The allocation was an upper bound, so it is cut to the bytes decoded: "QUI=" reserves 6 and
    // keeps 2.
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

CmsPtr fromDer(const unsigned char* data, std::size_t size)
{
    // d2i moves the pointer it is given, so it gets a copy; the result is null when the bytes do
    // not parse.
    const unsigned char* cursor = data;
    return CmsPtr(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(size)));
}

} // namespace

SignedFile readSignedFile(const std::string& path)
{
    SignedFile result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "Impossibile aprire il file " + path + ": " + std::strerror(errno);
        return result;
    }
    BioPtr bio(BIO_new_file(path.c_str(), "rb"));
    if (bio)
        result.cms.reset(d2i_CMS_bio(bio.get(), nullptr));
    // The stream opened above still stands at the start, as the DER attempt read through its own
    // BIO.
    if (!result.cms) {
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (in.bad()) {
            result.error = "Errore nella lettura del file " + path;
            return result;
        }
        // Anything but text is no base 64; a file that is too big to be one
        // (an int counts the bytes below) is refused too.
        if (text.size() < 0x7fffffff) {
            const std::vector<unsigned char> der = decodeBase64(unframed(text));
            if (!der.empty()) {
                result.cms = fromDer(der.data(), der.size());
                result.base64 = true;
            }
        }
    }
    // A failed DER attempt leaves entries in OpenSSL's error queue even when base 64 then
    // succeeds; they must not be taken for later errors.
    ERR_clear_error();
    if (!result.cms) {
        result.error =
            "Il file " + path + " non è un file firmato leggibile (CMS in DER o base 64)";
        return result;
    }
    // Other CMS kinds, such as enveloped data, parse just as well; the pointer is reset so that
    // null keeps meaning failure.
    if (OBJ_obj2nid(CMS_get0_type(result.cms.get())) != NID_pkcs7_signed) {
        result.cms.reset();
        result.error = "Il file " + path + " è un file CMS ma non contiene dati firmati";
    }
    return result;
}

std::string contentOptionProblem(bool embedded, bool contentGiven)
{
    if (!embedded && !contentGiven)
        return "La firma è separata dal contenuto: indicare il file del contenuto con --content";
    if (embedded && contentGiven)
        return "Il file firmato contiene già il contenuto: --content non serve";
    return {};
}

SignedFileLayout signedFileLayout(const std::string& path)
{
    SignedFileLayout layout;
    kv::sign::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    kv::sign::SignedInput input;
    // A file that could not be opened skips the parse, and embedded is looked up only after a
    // successful one.
    layout.readable = file.valid() && kv::sign::readSignedFile(std::move(file), input);
    layout.embedded = layout.readable && input.parts.embedded;
    return layout;
}

} // namespace vakifirma
