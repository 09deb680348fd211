/*
 * Loads an XML file under a size cap and parses it with libxml2 into a document without a DTD.
 * readXmlFile reads the bytes and passes them to readXmlText, which also serves text already in
 * memory and therefore checks the size itself. Failures come back as an Italian message in the
 * result. refuseExternalResources changes libxml2's own settings and neither reader calls it, so
 * it has to run before the first parse to have its effect there.
 */
#include "xmlinput.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <memory>

namespace trustlist {

namespace {

// Real lists weigh a few megabytes; anything far beyond is not one, and is
// not worth holding in memory.
constexpr std::size_t largestList = 64u * 1024u * 1024u;

// unique_ptr does not call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ParserCtxtFree
{
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, ParserCtxtFree>;

// With no input returned, libxml2 cannot load an external entity or DTD, local files included.
// Documents parsed from memory, as below, do not pass through this loader.
xmlParserInputPtr noExternalResource(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// libxml2 reports to stderr by default, in English; the importer says what
// went wrong itself.
void quiet(void*, xmlErrorPtr) {}

// Missing covers every failure to open the file, lack of permission included; Failed is an error
// while reading it.
enum class ReadResult { Ok, Missing, TooLarge, Failed };

ReadResult readWhole(const std::string& path, std::string& text)
{
    FilePtr stream(std::fopen(path.c_str(), "rb"));
    if (!stream)
        return ReadResult::Missing;
    char chunk[65536];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
        // text never exceeds the cap, so the subtraction cannot wrap. A file of exactly 64 MiB is
        // accepted and one more byte is refused before it is appended.
        if (count > largestList - text.size())
            return ReadResult::TooLarge;
        text.append(chunk, count);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells a complete
    // text from a truncated one.
    return std::ferror(stream.get()) == 0 ? ReadResult::Ok : ReadResult::Failed;
}

} // namespace

void refuseExternalResources()
{
    xmlSetExternalEntityLoader(noExternalResource);
    xmlSetStructuredErrorFunc(nullptr, quiet);
}

XmlInput readXmlFile(const std::string& path)
{
    XmlInput input;
    std::string text;
    switch (readWhole(path, text)) {
    case ReadResult::Ok:
        break;
    case ReadResult::Missing:
        input.error = "impossibile aprire " + path;
        return input;
    case ReadResult::TooLarge:
        input.error = path + " è troppo grande per essere una lista di fiducia";
        return input;
    case ReadResult::Failed:
        input.error = "impossibile leggere " + path;
        return input;
    }
    return readXmlText(text, path);
}

XmlInput readXmlText(const std::string& text, const std::string& path)
{
    XmlInput input;
    // The cap also protects the conversion to int further down: 67,108,864 bytes fit in a 32-bit
    // int.
    if (text.size() > largestList) {
        input.error = path + " è troppo grande per essere una lista di fiducia";
        return input;
    }
    ParserCtxtPtr context(xmlNewParserCtxt());
    if (!context) {
        input.error = "memoria insufficiente per leggere " + path;
        return input;
    }
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTDLOAD, no
    // DTDATTR, no HUGE: libxml2's own limits stay in force.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocPtr doc(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()),
                                    path.c_str(), nullptr, options));
    if (!doc || !context->wellFormed) {
        // The error belongs to the parser context, so its line number is copied into the message
        // while the context is alive.
        const xmlError* error = xmlCtxtGetLastError(context.get());
        input.error = path + " non è un documento XML valido";
        if (error != nullptr && error->line > 0)
            input.error += " (riga " + std::to_string(error->line) + ")";
        return input;
    }
    // Even a DTD written inside the document is refused: it could declare entities, or make other
    // attributes identifiers and so change what an Id lookup finds.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        input.error = path + " dichiara una DTD: una lista di fiducia non ne ha, rifiutata";
        return input;
    }
    input.doc = std::move(doc);
    return input;
}

} // namespace trustlist
