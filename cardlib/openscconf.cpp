#include "openscconf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace kv::opensc {

namespace {

// Where Debian's OpenSC reads its configuration when OPENSC_CONF is unset.
constexpr char kSystemConfiguration[] = "/etc/opensc/opensc.conf";
constexpr char kStyleKey[] = "user_pin_unblock_style";
constexpr char kStyleItem[] = "user_pin_unblock_style = init_pin_in_so_session;";

// One token of OpenSC's configuration syntax: words, quoted strings and the
// punctuation { } = , ; (comments run from '#' to the end of the line).
struct Token
{
    enum Kind { Word, Punct } kind;
    std::string text; // a string's text without its quotes
    std::size_t end;  // offset just past the token
};

std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto isPunct = [](char c) {
        return c == '{' || c == '}' || c == '=' || c == ',' || c == ';';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (isPunct(c)) {
            tokens.push_back({Token::Punct, std::string(1, c), ++i});
        } else if (c == '"') {
            // As OpenSC reads them: no escapes, and a line end closes a
            // string left open.
            std::string value;
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i)
                value.push_back(text[i]);
            if (i < text.size() && text[i] == '"')
                ++i;
            tokens.push_back({Token::Word, value, i});
        } else {
            const std::size_t start = i;
            while (i < text.size() && !isPunct(text[i]) && text[i] != '#' && text[i] != '"' &&
                   text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
                ++i;
            tokens.push_back({Token::Word, std::string(text.substr(start, i - start)), i});
        }
    }
    return tokens;
}

// A block "<name> [values] {": its header words, where its body starts and
// its enclosing block (-1 at the top).
struct Block
{
    std::vector<std::string> header;
    std::size_t bodyStart;
    int parent;
    std::size_t firstToken; // the body's tokens: [firstToken, endToken)
    std::size_t endToken;
};

std::vector<Block> blocksOf(const std::vector<Token>& tokens)
{
    std::vector<Block> blocks;
    std::vector<int> open;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == Token::Word) {
            words.push_back(token.text);
            continue;
        }
        if (token.text == "{") {
            blocks.push_back(
                {words, token.end, open.empty() ? -1 : open.back(), i + 1, tokens.size()});
            open.push_back(static_cast<int>(blocks.size()) - 1);
        } else if (token.text == "}" && !open.empty()) {
            blocks[open.back()].endToken = i;
            open.pop_back();
        }
        if (token.text != "=" && token.text != ",")
            words.clear();
    }
    return blocks;
}

// Whether the block's own body (not its inner blocks) sets the style.
bool setsStyle(const std::vector<Token>& tokens, const Block& block)
{
    int depth = 0;
    for (std::size_t i = block.firstToken; i + 1 < block.endToken; ++i) {
        if (tokens[i].kind == Token::Punct && tokens[i].text == "{")
            ++depth;
        else if (tokens[i].kind == Token::Punct && tokens[i].text == "}")
            --depth;
        if (depth != 0)
            continue;
        if (tokens[i].kind == Token::Word && tokens[i].text == kStyleKey &&
            tokens[i + 1].kind == Token::Punct && tokens[i + 1].text == "=")
            return true;
    }
    return false;
}

// The first top-level "app <name>" block, or -1.
int appBlock(const std::vector<Block>& blocks, std::string_view name)
{
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (block.parent == -1 && block.header.size() >= 2 && block.header[0] == "app" &&
            block.header[1] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The first "pkcs11" block right inside block `app`, or -1.
int pkcs11Block(const std::vector<Block>& blocks, int app)
{
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].parent == app && !blocks[i].header.empty() && blocks[i].header[0] == "pkcs11")
            return static_cast<int>(i);
    }
    return -1;
}

std::string insertedAt(std::string_view text, std::size_t at, std::string_view addition)
{
    std::string result(text.substr(0, at));
    result += addition;
    result += text.substr(at);
    return result;
}

std::string systemText()
{
    std::ifstream in(kSystemConfiguration, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool isOpenscModule(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    const std::string resolved = real ? std::string(real.get()) : path;
    const std::size_t slash = resolved.rfind('/');
    const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    return name == "opensc-pkcs11.so" || name.rfind("opensc-pkcs11.so.", 0) == 0;
}

std::optional<std::string> withUnblockStyle(std::string_view systemText)
{
    const std::vector<Token> tokens = tokenize(systemText);
    const std::vector<Block> blocks = blocksOf(tokens);

    // OpenSC 0.23 takes its "pkcs11" block whole from the first of these
    // application blocks that has one.
    std::vector<int> apps;
    for (std::string_view name : {"opensc-pkcs11", "default"}) {
        const int app = appBlock(blocks, name);
        if (app >= 0)
            apps.push_back(app);
    }
    for (int app : apps) {
        const int pkcs11 = pkcs11Block(blocks, app);
        if (pkcs11 < 0)
            continue;
        if (setsStyle(tokens, blocks[pkcs11]))
            return std::nullopt; // the administrator's choice
        return insertedAt(systemText, blocks[pkcs11].bodyStart,
                          std::string("\n\t\t") + kStyleItem + "\n");
    }
    if (!apps.empty())
        return insertedAt(systemText, blocks[apps.front()].bodyStart,
                          std::string("\n\tpkcs11 {\n\t\t") + kStyleItem + "\n\t}\n");
    std::string result(systemText);
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result + "app default {\n\tpkcs11 {\n\t\t" + kStyleItem + "\n\t}\n}\n";
}

UnblockConfiguration::UnblockConfiguration()
{
    if (std::getenv("OPENSC_CONF") != nullptr)
        return;
    const std::optional<std::string> text = withUnblockStyle(systemText());
    if (!text)
        return;
    // In memory: nothing is left on disk, and no other user can swap it.
    const int memory = memfd_create("vaki-opensc.conf", MFD_CLOEXEC);
    if (memory < 0)
        return;
    if (!writeAll(memory, *text)) {
        close(memory);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    // Without /proc OpenSC would find no configuration at all, and lose the
    // administrator's: then it reads its own file, as always.
    if (access(path.c_str(), R_OK) != 0 || setenv("OPENSC_CONF", path.c_str(), 1) != 0) {
        close(memory);
        return;
    }
    fd = memory;
}

UnblockConfiguration::~UnblockConfiguration()
{
    if (fd < 0)
        return;
    unsetenv("OPENSC_CONF");
    close(fd);
}

} // namespace kv::opensc
