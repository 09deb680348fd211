// vaki-vcard: puts a virtual card into a vpcd reader and keeps it there until
// it is stopped (SIGINT or SIGTERM), for trying the program without a real
// card reader.
//
//   vaki-vcard [--reader 0|1] [--mute] [ATR in hexadecimal]
//
// Without an ATR the card is an Italian CNS card of the first family.
#include "tests/support/virtualcard.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>

namespace {

const char kCnsAtr[] = "3bff1800ff8131fe55006b02090200010101434e531031809f";

int usage()
{
    std::fputs("usage: vaki-vcard [--reader 0|1] [--mute] [ATR in hexadecimal]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int reader = 0;
    auto behaviour = VirtualCard::Behaviour::Answering;
    QByteArray atrHex(kCnsAtr);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reader") == 0 && i + 1 < argc) {
            const QByteArray value(argv[++i]);
            if (value != "0" && value != "1")
                return usage();
            reader = value.toInt();
        } else if (std::strcmp(argv[i], "--mute") == 0) {
            behaviour = VirtualCard::Behaviour::Mute;
        } else if (argv[i][0] != '-') {
            atrHex = argv[i];
        } else {
            return usage();
        }
    }
    const QByteArray atr = QByteArray::fromHex(atrHex);
    if (atr.isEmpty() || atr.toHex() != atrHex.toLower() || atr.size() > 33) {
        std::fprintf(stderr, "vaki-vcard: not an ATR of 1 to 33 bytes: %s\n", atrHex.constData());
        return 2;
    }

    // Block the stop signals before the card's thread starts, so that only
    // sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    VirtualCard card(atr, reader, behaviour);
    if (!card.insert()) {
        std::fprintf(stderr, "vaki-vcard: %s\n", qPrintable(card.error()));
        return 1;
    }
    std::printf("vaki-vcard: card %s in \"%s\"\n", atr.toHex().constData(),
                qPrintable(card.reader()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    card.remove();
    return 0;
}
