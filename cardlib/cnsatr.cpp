#include "cnsatr.h"

namespace kv::cns {

namespace {

constexpr unsigned char kPin = 0x10;
constexpr unsigned char kPuk = 0x11;
constexpr unsigned char kSignaturePin = 0x1A;
constexpr unsigned char kSignaturePuk = 0x1B;
// The fourth historical byte names the mask maker; 0x09 is STIncard.
constexpr char kStincard = 0x09;
constexpr unsigned char kSearchParents = 0x80;

} // namespace

QByteArray historicalBytes(const QByteArray& atr)
{
    if (atr.size() < 2)
        return {};
    const int count = static_cast<unsigned char>(atr[1]) & 0x0F;
    int at = 1; // the byte whose high nibble says which interface bytes follow
    int next = 2;
    for (;;) {
        const unsigned char indicator = static_cast<unsigned char>(atr[at]);
        const int present = ((indicator >> 4) & 1) + ((indicator >> 5) & 1) +
                            ((indicator >> 6) & 1) + ((indicator >> 7) & 1);
        next += present;
        if ((indicator & 0x80) == 0)
            break;
        at = next - 1; // TDi is the last of the bytes just counted
        if (at >= atr.size())
            return {};
    }
    if (next + count > atr.size())
        return {};
    return atr.mid(next, count);
}

bool hasOpenscShape(const QByteArray& atr)
{
    const QByteArray h = historicalBytes(atr);
    return h.size() == 15 && h.startsWith(QByteArray("\x00\x6b", 2)) && h[6] == '\x01' &&
           h.mid(9, 3) == "CNS" && h.endsWith("\x31\x80");
}

unsigned char pinReference(const QByteArray& atr, bool puk, bool signature)
{
    const unsigned char reference =
        signature ? (puk ? kSignaturePuk : kSignaturePin) : (puk ? kPuk : kPin);
    const QByteArray h = historicalBytes(atr);
    return h.size() > 3 && h[3] == kStincard ? reference | kSearchParents : reference;
}

} // namespace kv::cns
