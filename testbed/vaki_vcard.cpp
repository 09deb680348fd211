// vaki-vcard: puts a virtual card into a vpcd reader and keeps it there until
// it is stopped (SIGINT or SIGTERM), for trying the program without a real
// card reader.
//
//   vaki-vcard [--reader 0|1] [--mute] [--cns FOLDER] [--rsa 1024|2048] [ATR in hexadecimal]
//
// Without --cns the card has no files and answers every command with 6A82 or
// 6D00. With --cns it is a working Italian CNS card read from FOLDER
// (testbed/cnscard/make-cns-card.sh makes one):
//
//   cns0.key, cns0.der       authentication key (PEM) and certificate (DER)
//   personal-data, serial    the holder's personal data, the card's serial number
//   state                    PINs, PUKs and tries left, rewritten on every change
//   card.log                 one line per PIN command or signature, never a PIN
//   cns1.key, cns1.der       optional signature key and certificate (second PIN)
//
// The ATR is that of a CNS card of the first family; --rsa 2048 (by default
// with --cns when the key is of 2048 bits) announces RSA-2048 in it. An ATR
// given explicitly wins over both.
#include "testbed/cnscard/cnscard.h"
#include "testbed/virtualcard.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>

namespace {

int usage()
{
    std::fputs(
        "usage: vaki-vcard [--reader 0|1] [--mute] [--cns FOLDER] [--rsa 1024|2048] [ATR]\n"
        "  --cns FOLDER  a working CNS card read from FOLDER (testbed/cnscard/make-cns-card.sh):\n"
        "                cns0.key, cns0.der, personal-data, serial, state, card.log,\n"
        "                optional cns1.key and cns1.der\n"
        "  --rsa BITS    the ATR's RSA size (default: that of cns0.key, else 1024)\n"
        "  ATR           the answer to reset in hexadecimal, instead of the CNS one\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int reader = 0;
    int rsaBits = 0;
    bool mute = false;
    QString folder;
    QByteArray atrHex;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--reader") == 0 && hasValue) {
            const QByteArray value(argv[++i]);
            if (value != "0" && value != "1")
                return usage();
            reader = value.toInt();
        } else if (std::strcmp(argv[i], "--mute") == 0) {
            mute = true;
        } else if (std::strcmp(argv[i], "--cns") == 0 && hasValue) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--rsa") == 0 && hasValue) {
            const QByteArray value(argv[++i]);
            if (value != "1024" && value != "2048")
                return usage();
            rsaBits = value.toInt();
        } else if (argv[i][0] != '-') {
            atrHex = argv[i];
        } else {
            return usage();
        }
    }
    if (mute && !folder.isEmpty())
        return usage();

    std::unique_ptr<cns::CnsCard> cnsCard;
    if (!folder.isEmpty()) {
        QString error;
        cnsCard = cns::CnsCard::open(folder, &error);
        if (!cnsCard) {
            std::fprintf(stderr, "vaki-vcard: %s\n", qPrintable(error));
            return 1;
        }
        if (rsaBits == 0)
            rsaBits = cnsCard->rsaBits();
    }
    QByteArray atr = cns::CnsCard::atr(rsaBits);
    if (!atrHex.isEmpty()) {
        atr = QByteArray::fromHex(atrHex);
        if (atr.isEmpty() || atr.toHex() != atrHex.toLower() || atr.size() > 33) {
            std::fprintf(stderr, "vaki-vcard: not an ATR of 1 to 33 bytes: %s\n",
                         atrHex.constData());
            return 2;
        }
    }

    // Block the stop signals before the card's thread starts, so that only
    // sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<VirtualCard> card;
    if (cnsCard)
        card = std::make_unique<VirtualCard>(atr, reader, std::move(cnsCard));
    else
        card = std::make_unique<VirtualCard>(
            atr, reader, mute ? VirtualCard::Behaviour::Mute : VirtualCard::Behaviour::Answering);
    if (!card->insert()) {
        std::fprintf(stderr, "vaki-vcard: %s\n", qPrintable(card->error()));
        return 1;
    }
    std::printf("vaki-vcard: card %s in \"%s\"\n", atr.toHex().constData(),
                qPrintable(card->reader()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    card->remove();
    return 0;
}
