// The system data folder as the tests see it: a temporary folder that the
// test fills. This executable defines vakiDataDir() to return it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestDataDir
{
public:
    TestDataDir();
    ~TestDataDir();
    TestDataDir(const TestDataDir&) = delete;
    TestDataDir& operator=(const TestDataDir&) = delete;

    QString path() const { return dir.path(); }

    // Key material as pwdkey.ini holds it, each value 16 hexadecimal digits.
    struct Keys
    {
        QByteArray key1, key2, key3, iv;
    };
    static Keys testKeys();
    static Keys otherKeys();
    static QByteArray keyFile(const Keys& keys);

    void writeKeyFile(const QByteArray& contents) const;
    void writeKeys(const Keys& keys) const { writeKeyFile(keyFile(keys)); }
    void removeKeyFile() const;

private:
    QTemporaryDir dir;
};
