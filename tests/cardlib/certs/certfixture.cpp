/*
 * Reads the generated test certificates as raw bytes from a folder fixed at build time; the check
 * for the set looks at two of them only, "old" and "huge".
 */
#include "certfixture.h"

#include <QFile>

namespace certfixture {

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString folder()
{
    return QStringLiteral(VAKI_TEST_CERTS);
}

QByteArray der(const QString& name)
{
    return readFile(folder() + "/" + name + ".der");
}

QByteArray pem(const QString& name)
{
    return readFile(folder() + "/" + name + ".pem");
}

bool available()
{
    return !der("old").isEmpty() && !der("huge").isEmpty();
}

} // namespace certfixture
