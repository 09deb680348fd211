// A pcscd of the test's own, in a mount namespace of its own so that its
// /run/pcscd is a temporary folder: its readers are the entries the test
// writes into its reader.conf.d, each a reader of the empty-reader driver
// (never a card). The test process reaches it through PCSCLITE_CSOCK_NAME,
// which pcsc-lite reads once, at the first PC/SC call; the same socket path
// serves every instance that the test starts, and none when it is stopped.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class PrivatePcscd
{
public:
    PrivatePcscd();
    ~PrivatePcscd();
    PrivatePcscd(const PrivatePcscd&) = delete;
    PrivatePcscd& operator=(const PrivatePcscd&) = delete;

    QString socketPath() const { return dir.filePath("run/pcscd.comm"); }
    // Starts pcscd with one reader per name ("<name> 00 00" in PC/SC) and
    // waits until it lists them. False, with why(), when it cannot be run.
    bool start(const QStringList& readerNames);
    void stop();
    QString why() const { return reason; }

private:
    bool waitUntilListing(int readers);

    QTemporaryDir dir;
    QProcess process;
    QString reason;
};
