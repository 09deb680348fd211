// ATR to PKCS#11 module mapping: reads the card's ATR and looks it up in the
// text table atr.ini; the same lookup tells whether the card is an Italian
// CNS card.
//
// atr.ini holds entries of two lines: "atr=<pattern>" (key in any case,
// pattern compared in lower case, "_" matching any one character, as many
// characters as the ATR text) and, on the next line, a four-character key
// followed by the module to load. Every other line is skipped.
#include "cardlib/kvP11.h"
#include "cnsatr.h"
#include "openscconf.h"
#include "utility.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTextStream>

namespace {

// Set by the last lookup in the file that identified a CNS card.
unsigned char isCNSINCARD = 0;

// The caller's module buffer: 63 characters and the terminating NUL.
constexpr std::size_t kModuleBufferSize = 64;

// A 25-byte ATR written as text.
constexpr int kCnsAtrTextLength = 50;

// Beginnings of the ATRs of the CNS card families that the PIN functions
// support. The third family is known by its first bytes only; all of its
// cards in use carry the category indicator 00 6B right after them, so that
// much is required too.
const char* const kCnsFamilies[] = {
    "3bff1800ff8131fe55006b0209020001",
    "3bff1800ff8131fe55006b0209030301",
    "3bff1800008131fe45006b",
};

bool isCnsAtr(const QString& atrText)
{
    if (atrText.size() != kCnsAtrTextLength)
        return false;
    // Historical bytes 01 'C' 'N' 'S' and the status indicator 31 80.
    if (!atrText.contains(QLatin1String("01434e53")) || !atrText.contains(QLatin1String("3180")))
        return false;
    for (const char* family : kCnsFamilies) {
        if (atrText.contains(QLatin1String(family)))
            return true;
    }
    return false;
}

// The installation's settings file, where an administrator may let every
// card that OpenSC's CNS driver takes count as a CNS card.
QString systemSettings;
constexpr char kCnsByOpenscKey[] = "Settings/cnsOpenSC";

bool cnsByOpenscAllowed()
{
    if (systemSettings.isEmpty())
        return false;
    return QSettings(systemSettings, QSettings::IniFormat).value(kCnsByOpenscKey, false).toBool();
}

// Position by position; "_" in the pattern matches any character.
bool wildcardMatch(const QString& pattern, const QString& atrText)
{
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('_') && pattern[i] != atrText[i])
            return false;
    }
    return true;
}

// The module line follows the ATR line: its first four characters are a key
// that is not looked at. A matching ATR line at the end of the file gives an
// empty module.
QString readModuleLine(QTextStream& in)
{
    const QString line = in.readLine();
    return line.trimmed().mid(4);
}

} // namespace

int atr2lib(const QString& atrIni, QString& atrText, QString& module)
{
    isCNSINCARD = 0;
    ErrNum = 0;

    QFile file(atrIni);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ErrNum = KVERR_ATR_NOT_FOUND;
        return -1;
    }
    atrText = atrText.toLower();

    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed().toLower();
        if (!line.startsWith(QLatin1String("atr=")))
            continue;
        const QString pattern = line.mid(4);
        if (pattern.size() != atrText.size())
            continue;

        if (pattern == atrText) {
            // An entry written out in full names one card exactly; it says
            // nothing about the CNS kind.
            module = readModuleLine(in);
            return 0;
        }
        if (!wildcardMatch(pattern, atrText))
            continue;
        module = readModuleLine(in);
        if (isCnsAtr(atrText) ||
            (kv::cns::hasOpenscShape(QByteArray::fromHex(atrText.toLatin1())) &&
             kv::opensc::isOpenscModule(module.toStdString()) && cnsByOpenscAllowed()))
            isCNSINCARD = 1;
        return 0;
    }
    ErrNum = KVERR_ATR_NOT_FOUND;
    return -1;
}

int kvGetPkcs11FromATR(const std::string& reader, const std::string& atrIni, std::string& module)
{
    static const char place[] = "kvGetPkcs11FromATR";
    ErrNum = 0;

    std::string atr;
    if (!scInserted(reader, atr)) {
        logit(place, "Smart Card not inserted");
        return -1;
    }

    QString atrText = QString::fromLatin1(atr.data(), static_cast<int>(atr.size()));
    QString found;
    if (atr2lib(QString::fromLocal8Bit(atrIni.data(), static_cast<int>(atrIni.size())), atrText,
                found) != 0) {
        logit(place, QString("errore atr2lib, non trovata libreria corrispondente all'ATR: %1")
                         .arg(atrText.toLower()));
        ErrNum = KVERR_ATR_NOT_FOUND;
        return -1;
    }
    module = found.toLocal8Bit().toStdString();
    return 0;
}

int kvGetPKCS11FromATRLite(char* reader, char* module, char* atrIni)
{
    static const char place[] = "kvGetPKCS11FromATRLite";
    if (reader == nullptr || module == nullptr || atrIni == nullptr) {
        logit(place, "no reader name, module buffer or atr.ini path");
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }

    std::string found;
    const int rc = kvGetPkcs11FromATR(reader, atrIni, found);
    if (rc != 0) {
        logit(place, "errore kvGetPkcs11FromATR");
        return rc;
    }
    if (!kv::copyBounded(module, kModuleBufferSize, found.data(), found.size())) {
        // A cut path would load another file, or none; refuse it whole.
        logit(place,
              QString("module path of %1 characters does not fit the %2-byte buffer: %3")
                  .arg(found.size())
                  .arg(kModuleBufferSize)
                  .arg(QString::fromLocal8Bit(found.data(), static_cast<int>(found.size()))));
        ErrNum = KVERR_BUFFER_OVERFLOW;
        return -1;
    }
    return 0;
}

void kvSetSystemSettings(const QString& path)
{
    systemSettings = path;
}

unsigned int kvIsCNSINCARD()
{
    return isCNSINCARD != 0 ? 1u : 0u;
}
