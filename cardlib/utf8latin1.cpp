#include "utf8latin1.h"

namespace kv {

namespace {

// The shape of a sequence as its lead byte announces it: how many
// continuation bytes follow, the payload bits of the lead, and the range the
// first continuation byte must fall in. The narrowed ranges are what rule out
// overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
struct Lead
{
    std::size_t continuations;
    unsigned long bits;
    unsigned char firstLow;
    unsigned char firstHigh;
};

bool classify(unsigned char lead, Lead& shape)
{
    if (lead < 0x80)
        shape = {0, lead, 0, 0};
    else if (lead >= 0xC2 && lead <= 0xDF)
        shape = {1, lead & 0x1FUL, 0x80, 0xBF};
    else if (lead == 0xE0)
        shape = {2, lead & 0x0FUL, 0xA0, 0xBF};
    else if (lead == 0xED)
        shape = {2, lead & 0x0FUL, 0x80, 0x9F};
    else if (lead >= 0xE1 && lead <= 0xEF)
        shape = {2, lead & 0x0FUL, 0x80, 0xBF};
    else if (lead == 0xF0)
        shape = {3, lead & 0x07UL, 0x90, 0xBF};
    else if (lead >= 0xF1 && lead <= 0xF3)
        shape = {3, lead & 0x07UL, 0x80, 0xBF};
    else if (lead == 0xF4)
        shape = {3, lead & 0x07UL, 0x80, 0x8F};
    else
        return false; // continuation byte, C0/C1 overlong leads, F5..FF
    return true;
}

} // namespace

std::size_t decodeUtf8ToLatin1(unsigned char* text, std::size_t length)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < length) {
        Lead shape{};
        if (!classify(text[in], shape) || length - in - 1 < shape.continuations)
            break;
        unsigned long codePoint = shape.bits;
        bool wellFormed = true;
        for (std::size_t k = 1; k <= shape.continuations; ++k) {
            const unsigned char byte = text[in + k];
            const unsigned char low = k == 1 ? shape.firstLow : 0x80;
            const unsigned char high = k == 1 ? shape.firstHigh : 0xBF;
            if (byte < low || byte > high) {
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3FUL);
        }
        if (!wellFormed)
            break;
        // The output never overtakes the input: one byte per sequence.
        text[out++] = static_cast<unsigned char>(codePoint & 0xFFUL);
        in += 1 + shape.continuations;
    }
    return out;
}

} // namespace kv
