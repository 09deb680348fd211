/*
 * Supports tests of a signed-files window from three sides: it prepares input files, drives the
 * window, and asks the openssl command line for an independent answer. A bed first gets its data
 * folder filled, then makes or names signed files, opens them and waits for the window's signals,
 * and last flattens the signers tree into plain rows to compare. The free functions at the end do
 * not need the bed; they run openssl or rebuild a detached CMS file around a huge run of zeros by
 * editing its DER bytes directly.
 */
#include "windowbed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include "trevel.h"

namespace {

// Appends the item before its children, so rows come out in the tree's top-to-bottom order and a
// parent can be found by looking back for a smaller depth.
void collect(QTreeWidgetItem* item, int depth, QList<TreeRow>& rows)
{
    TreeRow row;
    row.depth = depth;
    for (int c = 0; c < item->columnCount(); ++c)
        row.columns << item->text(c);
    row.accessibleName = item->data(0, Qt::AccessibleTextRole).toString();
    row.hasIcon = !item->icon(1).isNull();
    rows << row;
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), depth + 1, rows);
}

} // namespace

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    // Any nonzero result becomes 1 because Unix keeps only the low eight bits of an exit status: a
    // run returning 256 would otherwise read as success.
    return run(argc, argv) == 0 ? 0 : 1;
}

WindowBed::WindowBed()
{
    // The folder has to exist before the copy, since QFile::copy does not create directories.
    QDir().mkpath(home.vakiFolder());
    QFile::copy(fixture("trusted/caCertsList"), home.vakiFolder() + "/caCertsList");
    // The fixtures' certificates name no revocation source: these tests are
    // about the files' forms, so the library is told not to ask (the
    // revocation tests turn it back on).
    setCheckCRL(0);
}

QString WindowBed::fixture(const QString& name) const
{
    return QStringLiteral(VAKIFIRMA_FIXTURES "/") + name;
}

// Returns the path of the new file, or an empty string when the tool times out or exits with a
// nonzero code, so callers should check for empty.
QString WindowBed::makeForm(const QString& form, bool detached, const QString& name)
{
    const QString out = work(name);
    QProcess tool;
    tool.start(VAKI_CMSFIXTURE, {form, detached ? "detached" : "attached", fixture("content.txt"),
                                 out, fixture("mario.key"), fixture("mario.pem"),
                                 fixture("giulia.key"), fixture("giulia.pem")});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QString();
    return out;
}

bool WindowBed::openAndWait(SignedFilesWindow& window, const QStringList& paths, int timeoutMs)
{
    // The spy must be attached before openFiles, or a signal emitted during that call would go
    // uncounted.
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    window.openFiles(paths);
    QElapsedTimer clock;
    clock.start();
    // qWait keeps the event loop running between checks, so queued work and signals still get
    // delivered. An empty path list skips the loop.
    while (done.count() < paths.size() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done.count() == paths.size() && !window.busy();
}

QList<TreeRow> WindowBed::rows(SignedFilesWindow& window) const
{
    QList<TreeRow> all;
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    // A window without a signersTree gives an empty list, the same as an empty tree.
    for (int i = 0; tree != nullptr && i < tree->topLevelItemCount(); ++i)
        collect(tree->topLevelItem(i), 0, all);
    return all;
}

int opensslVerify(const QString& signedFile, const QString& content, const QString& caFile)
{
    QStringList arguments{"cms",  "-verify",   "-binary",  "-in", signedFile,
                          "-out", "/dev/null", "-purpose", "any"};
    // DER or PEM: openssl is told which.
    const QByteArray head = readAll(signedFile).left(11);
    arguments << "-inform" << (head.startsWith("-----BEGIN") ? "PEM" : "DER");
    // A detached signature does not carry the signed bytes, so they are passed separately; leave
    // content empty for an attached one.
    if (!content.isEmpty())
        arguments << "-content" << content;
    // Without a CA file only the signer's certificate chain goes unchecked; the signature itself
    // is still verified.
    if (caFile.isEmpty())
        arguments << "-noverify";
    else
        arguments << "-CAfile" << caFile;
    QProcess openssl;
    openssl.start("openssl", arguments);
    openssl.waitForFinished(120000);
    return openssl.exitCode();
}

QString certificateField(const QString& pem, const QString& field)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-in", pem, "-noout", "-subject", "-nameopt",
                              "sep_multiline,utf8,sname"});
    openssl.waitForFinished(30000);
    // sep_multiline puts the subject's parts on separate indented lines, hence the trimming. For
    // field "CN", the line "CN=Test" matches and mid(3) gives "Test"; the first match wins.
    for (const QString& line : QString::fromUtf8(openssl.readAllStandardOutput()).split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(field + "="))
            return trimmed.mid(field.size() + 1);
    }
    return QString();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

QByteArray derLength(quint64 length)
{
    if (length < 0x80)
        return QByteArray(1, char(length));
    // Long form: a byte of 0x80 plus the count, then the length in big-endian order without
    // leading zeros. 300 gives 82 01 2C, while 127 stays the single byte 7F.
    QByteArray bytes;
    for (quint64 rest = length; rest != 0; rest >>= 8)
        bytes.prepend(char(rest & 0xff));
    return QByteArray(1, char(0x80 | bytes.size())) + bytes;
}

// The header and the content of the DER element at `at`; false when the
// bytes do not hold one there.
bool element(const QByteArray& der, int at, int& contentStart, int& end)
{
    if (at + 2 > der.size())
        return false;
    const auto first = static_cast<unsigned char>(der[at + 1]);
    quint64 length = first;
    int header = 2;
    if (first & 0x80) {
        // The low seven bits count the length bytes that follow. For 30 82 01 2C at 0, count is 2,
        // length 300, contentStart 4 and end 304.
        const int count = first & 0x7f;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
        header += count;
    }
    contentStart = at + header;
    end = contentStart + int(length);
    return end <= der.size();
}

} // namespace

// Turns a detached signature into an attached one whose content is size zero bytes. The signer
// data is copied unchanged, so the signature matches only if it was made over those same zeros.
bool makeSparseSigned(const QString& detached, const QString& out, quint64 size)
{
    const QByteArray der = readAll(detached);
    // ContentInfo { oid, [0] { SignedData { version, algorithms, encap, rest } } }
    int infoStart = 0, infoEnd = 0, oidStart = 0, oidEnd = 0, explicitStart = 0, explicitEnd = 0,
        sdStart = 0, sdEnd = 0, at = 0, start = 0, end = 0;
    if (!element(der, 0, infoStart, infoEnd) || !element(der, infoStart, oidStart, oidEnd) ||
        !element(der, oidEnd, explicitStart, explicitEnd) ||
        !element(der, explicitStart, sdStart, sdEnd))
        return false;
    at = sdStart;
    QByteArray fieldsBefore;
    for (int i = 0; i < 2; ++i) { // version, digestAlgorithms
        if (!element(der, at, start, end))
            return false;
        fieldsBefore += der.mid(at, end - at);
        at = end;
    }
    if (!element(der, at, start, end)) // encapContentInfo, the data type alone
        return false;
    // Only the content of this element is kept; its header is rebuilt later because its length
    // grows. The input must be detached, or content already present would be carried along too.
    const QByteArray dataType = der.mid(start, end - start);
    const QByteArray rest = der.mid(end, sdEnd - end);

    // Headers are built from the inside out, as each length covers everything nested in it,
    // headers included. With size 300 the octet header takes 4 bytes, explicitContent is 304, and
    // an 11-byte data type makes encapContent 11 + 4 + 304 = 319.
    const QByteArray octetHeader = QByteArray(1, 0x04) + derLength(size);
    const quint64 explicitContent = quint64(octetHeader.size()) + size;
    const QByteArray explicitHeader = QByteArray(1, char(0xA0)) + derLength(explicitContent);
    const quint64 encapContent = quint64(dataType.size() + explicitHeader.size()) + explicitContent;
    const QByteArray encapHeader = QByteArray(1, 0x30) + derLength(encapContent);
    const quint64 sdContent =
        quint64(fieldsBefore.size() + encapHeader.size()) + encapContent + quint64(rest.size());
    const QByteArray sdHeader = QByteArray(1, 0x30) + derLength(sdContent);
    const quint64 wrapContent = quint64(sdHeader.size()) + sdContent;
    const QByteArray wrapHeader = QByteArray(1, char(0xA0)) + derLength(wrapContent);
    const QByteArray oid = der.mid(infoStart, oidEnd - infoStart);
    const quint64 infoContent = quint64(oid.size() + wrapHeader.size()) + wrapContent;
    const QByteArray head = QByteArray(1, 0x30) + derLength(infoContent) + oid + wrapHeader +
                            sdHeader + fieldsBefore + encapHeader + dataType + explicitHeader +
                            octetHeader;

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    // The zeros are a hole: the file system stores nothing for them.
    const qint64 tail = qint64(head.size()) + qint64(size);
    // Growing the file makes the gap read as zeros, and the remaining fields must start exactly at
    // tail, where the octet string's declared length ends.
    return file.resize(tail) && file.seek(tail) && file.write(rest) == rest.size();
}
