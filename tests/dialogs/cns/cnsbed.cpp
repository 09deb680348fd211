/*
 * Prepares virtual signature cards for the tests and looks at them from outside through OpenSC. A
 * card folder is generated once for each key size and PIN layout, then copied for each use, so
 * that a test can alter its copy; the copy needs the generated folder to exist. Inserting a card
 * opens its folder and puts it in a virtual reader, while the log, the counters and the other
 * state are read from the folder. The pkcs11-tool helpers give a second opinion on the same card.
 */
#include "cnsbed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include "cardfolder.h"
#include "testbed/cnscard/cnscard.h"

namespace cnsbed {

namespace {

const char kOpensc[] = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";

} // namespace

QString missing()
{
    QString why;
    if (!VirtualCard::vpcdAvailable(&why))
        return why;
    if (!QFile::exists(kOpensc))
        return "OpenSC's PKCS#11 module is missing (package opensc-pkcs11)";
    // execute() gives a negative value when sh itself cannot start, which also counts as missing.
    if (QProcess::execute("sh", {"-c", "command -v pkcs11-tool >/dev/null"}) != 0)
        return "pkcs11-tool is missing (package opensc)";
    if (qEnvironmentVariableIsSet("OPENSC_CONF"))
        return "OPENSC_CONF is set: the tests want OpenSC as Debian installs it";
    return QString();
}

namespace {

// For 2048 bits the name is "rsa2048", or "rsa2048-cns1" with two PINs, so the two layouts never
// share a folder.
QString cardName(int bits, bool twoPins)
{
    return QString(twoPins ? "rsa%1-cns1" : "rsa%1").arg(bits);
}

} // namespace

bool Cards::make(int bits, QString* error, bool twoPins)
{
    const QString folder = dir.filePath(cardName(bits, twoPins));
    // An existing state file means that the card was already made, and it is used again.
    if (QFile::exists(folder + "/state"))
        return true;
    QStringList arguments = {"--bits", QString::number(bits)};
    if (twoPins)
        arguments << "--cns1"
                  << "--pin1" << QString::fromLatin1(signaturePin);
    return cardfolder::make(folder, arguments, error);
}

QString Cards::freshCopy(int bits, bool twoPins)
{
    // The counter goes up before use: card1, card2 and so on.
    const QString folder = dir.filePath(QString("card%1").arg(++copies));
    if (!cardfolder::copy(dir.filePath(cardName(bits, twoPins)), folder))
        return QString();
    // The copy starts without the log of the card it was taken from.
    QFile::remove(folder + "/card.log");
    return folder;
}

bool Card::insert(QString* error)
{
    auto cns = cns::CnsCard::open(cardFolder, error);
    if (!cns)
        return false;
    // Taken before the next line moves the card object away.
    const QByteArray atr = cns::CnsCard::atr(cns->rsaBits());
    card.emplace(atr, readerIndex, std::move(cns));
    if (!card->insert()) {
        *error = card->error();
        return false;
    }
    return true;
}

bool Card::pullOut()
{
    // A card never inserted or already out counts as success, so this can be called twice.
    if (!card || !card->isInserted())
        return true;
    return card->remove();
}

QStringList Card::log() const
{
    return cardfolder::log(cardFolder);
}

int Card::tries(const QByteArray& key) const
{
    bool ok = false;
    const int value = cardfolder::state(cardFolder, key).toInt(&ok);
    // -1 stands for a missing or unreadable counter, as 0 is a real value.
    return ok ? value : -1;
}

QByteArray Card::state(const QByteArray& key) const
{
    return cardfolder::state(cardFolder, key);
}

bool Card::trustOnlyItsAuthority(const QString& folder) const
{
    QFile authority(cardFolder + "/ca.pem");
    QFile list(folder + "/caCertsList");
    // Each step runs only if the one before succeeded; an empty ca.pem writes 0 bytes and gives
    // false.
    return QDir().mkpath(folder) && authority.open(QIODevice::ReadOnly) &&
           list.open(QIODevice::WriteOnly) && list.write(authority.readAll()) > 0;
}

void useShippedTable(const VakiPaths& paths)
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue("Settings/reader", reader);
    settings.sync();
    // QFile::copy does not overwrite, so the old table must go first.
    QFile::remove(paths.atrTable());
    QFile::copy(VAKI_SOURCE_DIR "/data/atr.ini", paths.atrTable());
    // The copy takes on the source's permissions, which may be read-only.
    QFile(paths.atrTable()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

bool openscLoginWorks(const QByteArray& secret, QString* output, const QString& inReader)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // The PIN on the command line is the test's own, on a throw-away card.
    tool.start("pkcs11-tool",
               {"--module", kOpensc, "--slot-description", inReader, "--login", "--pin",
                QString::fromLatin1(secret), "--list-objects", "--type", "privkey"});
    // The exit code means something only after a normal exit, so a crash or a timeout counts as a
    // failed login.
    const bool done = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
                      tool.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll());
    return done;
}

QString openscSlots()
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("pkcs11-tool", {"--module", kOpensc, "--list-token-slots"});
    tool.waitForFinished(60000);
    return QString::fromLocal8Bit(tool.readAll());
}

} // namespace cnsbed
