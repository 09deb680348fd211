/*
 * Passes a living TestDataDir's temporary folder to vakiDataDir() through one shared string, so
 * code that asks for the data folder finds the pwdkey.ini a test wrote. Instances must not
 * overlap: each constructor replaces the string and each destructor empties it.
 */
#include "testdatadir.h"

#include <QFile>

#include "paths/globals.h"

namespace {
QString currentDataDir;
}

QString vakiDataDir()
{
    return currentDataDir;
}

TestDataDir::TestDataDir()
{
    currentDataDir = dir.path();
}

TestDataDir::~TestDataDir()
{
    currentDataDir.clear();
}

TestDataDir::Keys TestDataDir::testKeys()
{
    // Letters in the vector too: its text goes through the same conversion.
    return {"0123456789abcdef", "fedcba9876543210", "89ABCDEF01234567", "1a2b3c4d5e6f7089"};
}

TestDataDir::Keys TestDataDir::otherKeys()
{
    return {"a1b2c3d4e5f60718", "293a4b5c6d7e8f90", "0f1e2d3c4b5a6978", "8877665544332211"};
}

QByteArray TestDataDir::keyFile(const Keys& keys)
{
    // Mixes "key1=" with "key2 = ", so a reader must accept both spacings.
    return "; test key material\n[pwdkey]\nkey1=" + keys.key1 + "\nkey2 = " + keys.key2 +
           "\nkey3=" + keys.key3 + "\niv=" + keys.iv + "\n";
}

void TestDataDir::writeKeyFile(const QByteArray& contents) const
{
    QFile file(dir.path() + "/pwdkey.ini");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

void TestDataDir::removeKeyFile() const
{
    QFile::remove(dir.path() + "/pwdkey.ini");
}
