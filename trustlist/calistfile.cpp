#include "calistfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace trustlist {

namespace {

// A header value becomes part of one comment line: a line break or other
// control character in the list's text could otherwise start a line of its
// own, which the reader might take for the start of a block.
std::string oneLine(const std::string& text)
{
    std::string line;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Works byte by byte: a line break becomes a space, while UTF-8 bytes from 0x80 up pass
        // unchanged, so accented names survive.
        line += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
    }
    return line.empty() ? "-" : line;
}

// Owns one descriptor and closes it on every return path; copying is barred because two owners
// would close it twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    // Forgets the descriptor before closing it, so the destructor cannot close it again. Having
    // nothing open counts as success.
    bool close()
    {
        const int open = fd;
        fd = -1;
        return open < 0 || ::close(open) == 0;
    }

private:
    int fd;
};

bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        // write() may take fewer bytes than offered, so each round continues where the last one
        // stopped.
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// For example "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::vector<Authority> grantedAuthorities(const TrustedList& list)
{
    std::vector<Authority> authorities;
    // Compares whole DER encodings across all services; a repeated certificate keeps the provider
    // and service names of its first appearance.
    std::set<Der> seen;
    for (const TrustService& service : list.services) {
        if (!isGrantedAuthority(service))
            continue;
        for (const Der& der : service.certificates)
            if (seen.insert(der).second)
                authorities.push_back({service.provider, service.name, der});
    }
    return authorities;
}

std::string caListText(const TrustedList& list, const std::vector<Authority>& authorities,
                       const std::string& signature)
{
    std::string text;
    text += "# caCertsList - autorità di certificazione fidate dalla libreria di verifica\n";
    text += "#\n";
    text += "# Scritto da vaki-trustlist dalla lista di fiducia dei servizi qualificati:\n";
    text += "#   lista: " + oneLine(list.schemeName) + "\n";
    text += "#   territorio: " + oneLine(list.territory) + "\n";
    text += sequenceHeaderLine + oneLine(list.sequenceNumber) + "\n";
    text += "#   data di emissione: " + oneLine(list.issued) + "\n";
    text += "#   prossimo aggiornamento: " + oneLine(list.nextUpdate) + "\n";
    text += "#   firma: " + oneLine(signature) + "\n";
    text +=
        "# Autorità dei servizi CA/QC in stato \"granted\": " + std::to_string(authorities.size()) +
        ".\n";
    text += "# Una nuova importazione sostituisce questo file per intero.\n";
    for (const Authority& authority : authorities) {
        text += "\n# " + oneLine(authority.provider) + " - " + oneLine(authority.service) + "\n";
        text += "# " + oneLine(subjectOf(authority.der)) + "\n";
        text += pemOf(authority.der);
    }
    return text;
}

std::string replaceFile(const std::string& path, const std::string& text)
{
    const std::string folder = folderOf(path);
    // In the target's folder because rename() cannot cross file systems. mkstemp() fills in the
    // X's, so this string then holds the real name.
    std::string temporary = folder + "/.caCertsList.XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0)
        return "impossibile creare un file temporaneo in " + folder + ": " + std::strerror(errno);

    // mkstemp() creates the file for its owner alone, hence fchmod(). The flush comes before the
    // rename, so the final name does not reach the disk ahead of the contents.
    const bool written =
        writeAll(file.get(), text) && ::fchmod(file.get(), 0644) == 0 && ::fsync(file.get()) == 0;
    // Saved at once, as close() may overwrite errno.
    const int writeError = errno;
    // close() stands first so that it runs even after a failed write.
    if (!file.close() || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return "impossibile scrivere " + temporary + ": " + std::strerror(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return "impossibile sostituire " + path + ": " + std::strerror(error);
    }
    // The rename itself lasts once the folder's entry is on disk.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Not reported as an error: the new file is already in place.
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

} // namespace trustlist
