/*
 * Turns raw command bytes into a CommandApdu and builds the bytes of an answer. parseCommand tells
 * the short and extended forms apart by comparing the total length with the lengths announced
 * inside, and refuses a command when the two disagree.
 */
#include "testbed/cnscard/apdu.h"

namespace cns {

namespace {

int byteAt(const QByteArray& bytes, int index)
{
    // Goes through quint8 because char may be signed: a byte 0x90 would otherwise come out as
    // -112.
    return static_cast<quint8>(bytes[index]);
}

int shortLe(int value)
{
    return value == 0 ? 256 : value;
}

int extendedLength(const QByteArray& bytes, int index)
{
    return (byteAt(bytes, index) << 8) | byteAt(bytes, index + 1);
}

} // namespace

std::optional<CommandApdu> parseCommand(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    CommandApdu apdu;
    apdu.cla = static_cast<quint8>(bytes[0]);
    apdu.ins = static_cast<quint8>(bytes[1]);
    apdu.p1 = static_cast<quint8>(bytes[2]);
    apdu.p2 = static_cast<quint8>(bytes[3]);
    // Everything after the four header bytes. A header alone is complete and leaves le at -1.
    const int body = bytes.size() - 4;
    if (body == 0)
        return apdu;
    const int first = byteAt(bytes, 4);
    if (body == 1) {
        apdu.le = shortLe(first);
        return apdu;
    }
    if (first != 0) { // short Lc
        // For 00 A4 00 00 02 3F 00 the body is 3 and Lc is 2, so 1 + 2 fits and there is no Le.
        // One more byte would be Le.
        if (body == 1 + first) {
            apdu.data = bytes.mid(5, first);
            return apdu;
        }
        if (body == 2 + first) {
            apdu.data = bytes.mid(5, first);
            apdu.le = shortLe(byteAt(bytes, 5 + first));
            return apdu;
        }
        return std::nullopt;
    }
    // Extended lengths: a zero byte, then two-byte Lc and/or Le.
    if (body == 3) {
        const int le = extendedLength(bytes, 5);
        apdu.le = le == 0 ? 65536 : le;
        return apdu;
    }
    if (body < 3)
        return std::nullopt;
    const int lc = extendedLength(bytes, 5);
    // An extended Lc of zero is refused: a command without data carries just Le and was handled
    // above.
    if (lc == 0)
        return std::nullopt;
    if (body == 3 + lc) {
        // Data starts at 7: four header bytes, the zero byte and two bytes of Lc.
        apdu.data = bytes.mid(7, lc);
        return apdu;
    }
    if (body == 5 + lc) {
        apdu.data = bytes.mid(7, lc);
        const int le = extendedLength(bytes, 7 + lc);
        apdu.le = le == 0 ? 65536 : le;
        return apdu;
    }
    return std::nullopt;
}

QByteArray response(quint16 sw, const QByteArray& data)
{
    QByteArray bytes = data;
    // The status word goes last, high byte first: SwOk ends the answer with 90 00.
    bytes.append(static_cast<char>(sw >> 8));
    bytes.append(static_cast<char>(sw & 0xFF));
    return bytes;
}

} // namespace cns
