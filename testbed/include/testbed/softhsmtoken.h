// A fresh SoftHSM2 token store for one test.
//
// The constructor makes a temporary folder holding a softhsm2.conf whose
// directories.tokendir points into that folder, and sets SOFTHSM2_CONF for the
// process; the destructor restores the previous value and removes the folder.
// SoftHSM2 reads SOFTHSM2_CONF at every C_Initialize, so a module loaded by
// the library sees the store of the running test.
//
// Tokens are set up with OpenSC's pkcs11-tool in a child process. PINs reach
// it through its environment ("env:" arguments), never its command line, and
// never appear in lastError().
//
//   SoftHsmToken hsm;
//   if (!hsm.isAvailable())
//       QSKIP(qPrintable(hsm.missing()));
//   QVERIFY2(hsm.initToken("CNS", "87654321", "12345678"), qPrintable(hsm.lastError()));
//   QVERIFY2(hsm.writeCertificate("CNS", der, "01", "firma"), qPrintable(hsm.lastError()));
//
// Through the PKCS#11 shim of testbed/p11shim ("zezodi4voruv.so" on the test's
// LD_LIBRARY_PATH) the tokens appear as slots 0, 1, ... in the order of their
// labels, so kvOpenSessionLite("zezodi4voruv.so", 0) opens the first one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SoftHsmToken
{
public:
    SoftHsmToken();
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // False when SoftHSM2 or pkcs11-tool is missing or the folder could not
    // be made; missing() then says what, for QSKIP.
    bool isAvailable() const { return missingText.isEmpty(); }
    QString missing() const { return missingText; }

    // Path of SoftHSM2's PKCS#11 module; empty when it is not installed.
    static QString modulePath();
    QString folder() const { return dir.path(); }
    QString configPath() const { return dir.path() + "/softhsm2.conf"; }

    // Initialises the next free token with this label and SO PIN. With a user
    // PIN, also initialises it (logged in as SO); without one the token is
    // left as a new device before its first activation (CKF_USER_PIN_INITIALIZED
    // clear).
    bool initToken(const QString& label, const QByteArray& soPin,
                   const QByteArray& userPin = QByteArray());

    // Stores a public certificate object (DER bytes) on the token with this
    // label, with CKA_ID `idHex` (hexadecimal) and CKA_LABEL `objectLabel`.
    bool writeCertificate(const QString& tokenLabel, const QByteArray& der,
                          const QByteArray& idHex = "01", const QString& objectLabel = "cert");

    // Stores a private key (PEM file) on the token with this label and user
    // PIN, with CKA_ID `idHex` and CKA_LABEL `objectLabel`.
    bool writePrivateKey(const QString& tokenLabel, const QByteArray& userPin,
                         const QString& keyFile, const QByteArray& idHex,
                         const QString& objectLabel = "key");

    // Whether pkcs11-tool logs in to the token with this label with `pin`, as
    // user or as Security Officer: what the device's PINs really are, seen by
    // a program other than ours. A wrong PIN counts as a failed try.
    bool loginWorks(const QString& tokenLabel, const QByteArray& pin,
                    bool asSecurityOfficer = false);

    // What pkcs11-tool said when the last step failed; empty after success.
    QString lastError() const { return error; }

private:
    bool runTool(const QStringList& arguments, const QByteArray& soPin, const QByteArray& userPin,
                 QString* output = nullptr);
    int freeSlotIndex();

    QTemporaryDir dir;
    QByteArray previousConf;
    bool hadConf = false;
    QString missingText;
    QString error;
};
