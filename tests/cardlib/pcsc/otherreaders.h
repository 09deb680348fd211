// The readers the machine's pcscd lists besides the two vpcd readers: a real
// reader plugged into the machine that runs the tests. Tests that compare the
// whole list skip when there is one.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "cardlib/kvP11.h"
#include "testbed/virtualcard.h"

inline bool isVpcdReader(const std::string& name)
{
    const QString reader = QString::fromStdString(name);
    return reader == VirtualCard::readerName(0) || reader == VirtualCard::readerName(1);
}

// Names of the other readers, joined for a skip message; empty when pcscd
// lists only the vpcd readers.
inline QString otherReaders()
{
    std::vector<std::string> all;
    if (kvGetReaders(all, false) != 0)
        return {};
    QStringList others;
    for (const std::string& name : all)
        if (!isVpcdReader(name))
            others << QString::fromStdString(name);
    return others.join(", ");
}

// The skip message of a test that expects the vpcd readers alone.
inline QString onlyVpcdExpected(const QString& others)
{
    return QString("pcscd lists readers besides vpcd (%1): this test compares the whole list")
        .arg(others);
}
