/*
 * Sets up a SoftHSM2 token store in a temporary folder and drives it with pkcs11-tool. The
 * constructor finds the module and the tool, writes a configuration and points SOFTHSM2_CONF at
 * it; the destructor puts the old value back. The token operations go through runTool(), which
 * starts one process, judges it by its exit code and leaves the reason of a failure in error.
 * initToken() has to come before the calls that address a token by its label.
 */
#include "testbed/softhsmtoken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Arguments name a PIN as env:NAME and the value travels in these variables, so neither the
// process list nor the arguments quoted in an error message show it.
const char* const kSoPinVariable = "VAKI_TEST_SO_PIN";
const char* const kUserPinVariable = "VAKI_TEST_USER_PIN";

QString toolPath()
{
    return QStandardPaths::findExecutable("pkcs11-tool");
}

// Replaces every occurrence of a PIN in a text meant for test output.
QString withoutPins(QString text, const QByteArray& soPin, const QByteArray& userPin)
{
    // An empty PIN must be skipped: QString::replace() with an empty search text would put ***
    // between all the characters.
    for (const QByteArray& pin : {soPin, userPin})
        if (!pin.isEmpty())
            text.replace(QString::fromLatin1(pin), "***");
    return text;
}

} // namespace

// Keeps both the old value and whether there was one, because qgetenv() returns an empty array for
// an unset variable as well as for an empty one. Each early return leaves the environment
// untouched and its reason in missingText.
SoftHsmToken::SoftHsmToken()
    : previousConf(qgetenv("SOFTHSM2_CONF")), hadConf(qEnvironmentVariableIsSet("SOFTHSM2_CONF"))
{
    if (modulePath().isEmpty()) {
        missingText = "SoftHSM2 is not installed (libsofthsm2.so not found)";
        return;
    }
    if (toolPath().isEmpty()) {
        missingText = "OpenSC's pkcs11-tool is not installed";
        return;
    }
    if (!dir.isValid() || !QDir(dir.path()).mkpath("tokens")) {
        missingText = "cannot create the token folder";
        return;
    }

    QFile conf(configPath());
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Text)) {
        missingText = "cannot write softhsm2.conf";
        return;
    }
    conf.write(QString("directories.tokendir = %1/tokens\n"
                       "objectstore.backend = file\n"
                       "log.level = ERROR\n"
                       "slots.removable = false\n")
                   .arg(dir.path())
                   .toLocal8Bit());
    conf.close();
    // Set for this process too, so that a SoftHSM2 module loaded here reads the same store as the
    // pkcs11-tool processes.
    qputenv("SOFTHSM2_CONF", configPath().toLocal8Bit());
}

SoftHsmToken::~SoftHsmToken()
{
    if (hadConf)
        qputenv("SOFTHSM2_CONF", previousConf);
    else
        qunsetenv("SOFTHSM2_CONF");
}

QString SoftHsmToken::modulePath()
{
    static const char* const candidates[] = {
        "/usr/lib/softhsm/libsofthsm2.so",
        "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
        "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so",
        "/usr/local/lib/softhsm/libsofthsm2.so",
        "/usr/lib64/pkcs11/libsofthsm2.so",
    };
    for (const char* path : candidates)
        if (QFileInfo::exists(path))
            return path;
    return {};
}

bool SoftHsmToken::runTool(const QStringList& arguments, const QByteArray& soPin,
                           const QByteArray& userPin, QString* output)
{
    // The PINs go into the child's copy of the environment; the test process's own is not changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SOFTHSM2_CONF", configPath());
    environment.insert(kSoPinVariable, QString::fromLatin1(soPin));
    environment.insert(kUserPinVariable, QString::fromLatin1(userPin));

    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(toolPath(), QStringList{"--module", modulePath()} + arguments);
    // False also when the tool could not be started. After a timeout of 60 s the QProcess
    // destructor kills the tool.
    const bool finished = tool.waitForFinished(60000);
    const QString said =
        QString::fromLocal8Bit(tool.readAllStandardOutput() + '\n' + tool.readAllStandardError());
    if (output != nullptr)
        *output = said;
    // The exit code means something only after a normal exit, hence the check on exitStatus()
    // before it.
    if (finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
        error.clear();
        return true;
    }
    // The two-argument arg() fills both places in one pass, so a %1 or %2 inside the arguments or
    // the tool's text stays as it is.
    error = QString("pkcs11-tool %1 failed: %2")
                .arg(arguments.join(' '), withoutPins(said.trimmed(), soPin, userPin));
    return false;
}

// Returns the index of the first slot listed as uninitialized, or -1 with the reason in error. If
// Slot 0 has no such line and Slot 1 does, current goes from 0 to 1 and 1 is returned.
int SoftHsmToken::freeSlotIndex()
{
    // "Slot 1 (0x1): SoftHSM slot ID 0x1" followed by "token state:   uninitialized"
    QString listing;
    if (!runTool({"--list-slots"}, {}, {}, &listing))
        return -1;
    static const QRegularExpression slotLine("^Slot (\\d+) ");
    int current = -1;
    for (const QString& line : listing.split('\n')) {
        const auto match = slotLine.match(line);
        if (match.hasMatch())
            current = match.captured(1).toInt();
        else if (current >= 0 && line.contains("uninitialized"))
            return current;
    }
    error = "no free SoftHSM2 slot";
    return -1;
}

bool SoftHsmToken::initToken(const QString& label, const QByteArray& soPin,
                             const QByteArray& userPin)
{
    if (!isAvailable()) {
        error = missingText;
        return false;
    }
    const int index = freeSlotIndex();
    if (index < 0)
        return false;
    const QString soPinArgument = QString("env:%1").arg(kSoPinVariable);
    if (!runTool({"--slot-index", QString::number(index), "--init-token", "--label", label,
                  "--so-pin", soPinArgument},
                 soPin, {}))
        return false;
    // Without a user PIN the work ends here and leaves a token on which only the SO PIN is set.
    if (userPin.isEmpty())
        return true;
    // Before initialisation the token had no label, so the slot index had to be used; from here on
    // the label finds it in whatever slot it is listed.
    return runTool({"--token-label", label, "--login", "--login-type", "so", "--so-pin",
                    soPinArgument, "--init-pin", "--pin", QString("env:%1").arg(kUserPinVariable)},
                   soPin, userPin);
}

bool SoftHsmToken::writeCertificate(const QString& tokenLabel, const QByteArray& der,
                                    const QByteArray& idHex, const QString& objectLabel)
{
    if (!isAvailable()) {
        error = missingText;
        return false;
    }
    // Has to live until runTool() returns, as pkcs11-tool reads the file while it runs; the folder
    // is deleted at the end of the method.
    QTemporaryDir scratch;
    QFile file(scratch.filePath("cert.der"));
    if (!scratch.isValid() || !file.open(QIODevice::WriteOnly) || file.write(der) != der.size()) {
        error = "cannot write the certificate file";
        return false;
    }
    // Flushes QFile's buffer, so the other process finds the whole certificate.
    file.close();
    return runTool({"--token-label", tokenLabel, "--write-object", file.fileName(), "--type",
                    "cert", "--id", QString::fromLatin1(idHex), "--label", objectLabel},
                   {}, {});
}

// Unlike the certificate, the key is written after a user login. Giving it the same idHex as its
// certificate is what pairs the two on a PKCS#11 token.
bool SoftHsmToken::writePrivateKey(const QString& tokenLabel, const QByteArray& userPin,
                                   const QString& keyFile, const QByteArray& idHex,
                                   const QString& objectLabel)
{
    if (!isAvailable()) {
        error = missingText;
        return false;
    }
    return runTool({"--token-label", tokenLabel, "--login", "--pin",
                    QString("env:%1").arg(kUserPinVariable), "--write-object", keyFile, "--type",
                    "privkey", "--id", QString::fromLatin1(idHex), "--label", objectLabel},
                   {}, userPin);
}

// Listing the objects makes the tool log in first, and its exit code gives the result. False can
// thus also mean that the token was not found or the tool did not run; error holds what it said.
bool SoftHsmToken::loginWorks(const QString& tokenLabel, const QByteArray& pin,
                              bool asSecurityOfficer)
{
    if (!isAvailable()) {
        error = missingText;
        return false;
    }
    if (asSecurityOfficer)
        // A Security Officer logs in on a read-write session only.
        return runTool({"--token-label", tokenLabel, "--session-rw", "--login", "--login-type",
                        "so", "--so-pin", QString("env:%1").arg(kSoPinVariable), "--list-objects"},
                       pin, {});
    return runTool({"--token-label", tokenLabel, "--login", "--pin",
                    QString("env:%1").arg(kUserPinVariable), "--list-objects"},
                   {}, pin);
}
