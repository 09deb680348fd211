// The virtual CNS card as a real card holder's machine meets it: in the vpcd
// reader "Virtual PCD 00 00", looked up in the shipped atr.ini, driven by
// Debian's opensc-pkcs11.so with its configuration as installed. For the
// program's own dialogs and for vakifirma.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "paths/vakipaths.h"
#include "testbed/virtualcard.h"

class duraruvo;

namespace cnsbed {

// The PINs of a fresh card; none may reach the log, the settings or a box.
inline const QByteArray pin = "12345678";
inline const QByteArray puk = "87654321";
inline const QByteArray changed = "60372918";
inline const QByteArray wrong = "99999990";
// The PIN of the signature key on a card with two PINs (its PUK is puk).
inline const QByteArray signaturePin = "24681357";
inline const QList<QByteArray> all = {pin, puk, changed, wrong, signaturePin};

inline const QString reader = QStringLiteral("Virtual PCD 00 00");

// Empty when the machine has everything the bed needs, else what is missing.
QString missing();

// The card folders of one RSA size, made once per test program; with
// `twoPins` the card also has a signature key (non-repudiation) under
// signaturePin, which OpenSC shows in a slot of its own.
class Cards
{
public:
    // Makes the card folder for `bits` (1024 or 2048) unless made already.
    bool make(int bits, QString* error, bool twoPins = false);
    // A fresh copy of that card, in a folder of its own.
    QString freshCopy(int bits, bool twoPins = false);

private:
    QTemporaryDir dir;
    int copies = 0;
};

// One card in a reader ("Virtual PCD 00 00" unless told), with its folder
// (state, log).
class Card
{
public:
    explicit Card(QString folder, int readerIndex = 0)
        : cardFolder(std::move(folder)), readerIndex(readerIndex)
    {}
    ~Card() { pullOut(); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    bool insert(QString* error);
    bool pullOut();
    bool inserted() const { return card && card->isInserted(); }
    QString folder() const { return cardFolder; }
    QString reader() const { return VirtualCard::readerName(readerIndex); }

    // Makes `folder` with a caCertsList of the card's authority alone, for
    // the verification of what the card signed.
    bool trustOnlyItsAuthority(const QString& folder) const;

    // The card's log ("VERIFY 90 63C2", ...) and a value of its state file.
    QStringList log() const;
    int tries(const QByteArray& key) const;        // "cns0.pin.tries", -1 when unknown
    QByteArray state(const QByteArray& key) const; // "cns1.pin", empty when missing

private:
    QString cardFolder;
    int readerIndex;
    std::optional<VirtualCard> card;
};

// Stores the reader in the settings file of `paths` and puts the shipped
// atr.ini in their place of the ATR table.
void useShippedTable(const VakiPaths& paths);

// Whether a login with `secret` works through OpenSC on the card in
// `inReader`, asked with pkcs11-tool; `output` gets what it printed.
bool openscLoginWorks(const QByteArray& secret, QString* output = nullptr,
                      const QString& inReader = reader);

// OpenSC's slots and tokens as pkcs11-tool lists them (IDs, descriptions,
// labels, flags); sends no PIN.
QString openscSlots();

} // namespace cnsbed
