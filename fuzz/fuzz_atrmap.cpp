// Feeds arbitrary ATR tables to the lookup: the input's first line is the ATR
// text to look up, the rest the table. Each table is also searched for a
// 25-byte CNS ATR. The lookup must never fail other than by its result, and
// (without the installation's cnsOpenSC setting) the CNS flag is only ever
// set for a 25-byte ATR. The ATR's bytes also go through the parser of its
// structure, which must stay within them.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "cardlib/cnsatr.h"
#include "cardlib/kvP11.h"
#include "paths/globals.h"

namespace {

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

void lookUp(const QString& table, const QString& atr)
{
    const QByteArray bytes = QByteArray::fromHex(atr.toLatin1());
    if (kv::cns::historicalBytes(bytes).size() > bytes.size())
        std::abort();
    kv::cns::hasOpenscShape(bytes);
    kv::cns::pinReference(bytes, false, false);
    QString atrText = atr;
    QString module = QStringLiteral("previous");
    const int rc = atr2lib(table, atrText, module);
    if (rc != 0 && rc != -1)
        std::abort();
    if (atrText != atr.toLower())
        std::abort();
    if (rc == -1 && (kvGetErrNum() != KVERR_ATR_NOT_FOUND || module != "previous"))
        std::abort();
    if (kvIsCNSINCARD() != 0 && (rc != 0 || atrText.size() != 50))
        std::abort();
}

} // namespace

// The library links the user interface layer, which asks for the data folder.
QString vakiDataDir()
{
    return workDir().path();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray atr = newline < 0 ? input : input.left(newline);
    const QByteArray table = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const QString path = workDir().filePath("atr.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(table);
    file.close();

    lookUp(path, QString::fromLatin1(atr));
    lookUp(path, QStringLiteral("3BFF1800FF8131FE55006B02090200010101434E531031809F"));
    return 0;
}
