// A virtual Italian CNS card: answers the APDUs of OpenSC's CNS driver (and of
// any program speaking to a CNS card) from a card folder, through the
// VirtualCard of the vpcd reader.
//
// The card folder (testbed/cnscard/make-cns-card.sh makes one):
//
//   cns0.key       the authentication key (PEM, RSA-1024 or RSA-2048)
//   cns0.der       its certificate (DER), file 3F00/1100/1101
//   personal-data  the holder's personal data, file 3F00/1100/1102
//   serial         the card's 16-character serial number, file 3F00/1000/1003
//   state          PINs, PUKs and their tries left (see cnspins.h); the card
//                  rewrites it on every change
//   card.log       written by the card: one line per PIN command or private-key
//                  operation, its name, the P2 of the PIN command or the key,
//                  and the status word: "VERIFY 90 63C2", "VERIFY-STATUS 90
//                  63C3" (a VERIFY without data: tries left), "CHANGE 90 9000",
//                  "UNBLOCK 90 9000" (RESET RETRY COUNTER), "PSO-DECIPHER 01
//                  9000", "PSO-CDS 10 6982"; never a PIN
//   cns1.key, cns1.der   optional: a signature key with PIN and PUK of its own
//                  (cns1.* in the state file), certificate file 3F00/1400/9010,
//                  key folder 3F00/1400/8110
//
// The authentication key is key 01 under PIN 10 and PUK 11, the signature key
// key 10 under PIN 1A and PUK 1B; PIN commands may set the 0x80 bit of the
// reference, as OpenSC's driver does when the ATR's mask-maker byte is 09. A
// verified PIN holds until the card is reset or powered off; the state file is
// read again at every power-up.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "cnsfiles.h"
#include "cnspins.h"
#include "rsakey.h"
#include "testbed/virtualcard.h"

namespace cns {

class CnsCard : public CardResponder
{
public:
    // Reads the card folder; nothing, and `error`, when a file is missing or
    // not of its form.
    static std::unique_ptr<CnsCard> open(const QString& folder, QString* error);

    // The answer to reset of a CNS card of the first family; its version byte
    // announces RSA-2048 when `rsaBits` is 2048, RSA-1024 only otherwise.
    static QByteArray atr(int rsaBits);

    // The size of the authentication key.
    int rsaBits() const { return keys.at(0).rsa.bits(); }

    QByteArray respond(const QByteArray& command) override;
    void powerChanged() override;

private:
    struct Private
    {
        explicit Private() = default;
    };

public:
    // For open() alone.
    CnsCard(Private, QString folder, PinStore pins)
        : folder(std::move(folder)), pins(std::move(pins))
    {}

private:
    struct Key
    {
        quint8 reference;
        quint8 pin;
        RsaKey rsa;
    };
    struct Environment
    {
        quint8 key;
        quint8 operation; // B6 signature, B8 decipherment
    };

    QByteArray dispatch(const CommandApdu& command);
    QByteArray pinCommand(const CommandApdu& command);
    QByteArray manageEnvironment(const CommandApdu& command);
    QByteArray performOperation(const CommandApdu& command);
    QByteArray challenge(const CommandApdu& command) const;
    bool addKey(quint8 reference, quint8 pin, const QString& file, QString* error);
    const Key* findKey(quint8 reference) const;
    void logCommand(const char* what, quint8 reference, quint16 sw) const;

    QString folder;
    PinStore pins;
    FileTree files;
    std::vector<Key> keys;
    std::optional<Environment> environment;
    std::optional<CommandApdu> chain; // the parts of a chained command so far
};

} // namespace cns
