/*
 * Converts between narrow text, UTF-16 and wchar_t text by way of single Unicode scalars. The
 * conversion loops decode one character, advance by the count the decoder returns and encode the
 * scalar into a small local buffer. Decoders report at least one unit consumed even for malformed
 * input, so the loops always end. The pointer versions follow a capacity and terminator
 * convention, while the string versions size their own result.
 */
#include "platform/TextConversion.h"

#include <cstring>

namespace AM_Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 for 0x80..0x9F. The five bytes the code page leaves undefined map to
// the C1 control of the same value, as the system's own table does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80..0x9F a Windows-1252 byte equals its code point: 0xE9 gives U+00E9, while 0x80 goes
// through the table to U+20AC.
char32_t cp1252(unsigned char inByte) {
    if (inByte >= 0x80 && inByte < 0xA0)
        return kCp1252High[inByte - 0x80];
    return inByte;
}

bool isContinuation(unsigned char inByte) {
    return (inByte & 0xC0) == 0x80;
}

// Decodes one character at inPos and returns the number of bytes it took (at least 1).
int decodeUtf8(const unsigned char *inText, int inPos, int inEnd, char32_t &outChar) {
    const unsigned char lead = inText[inPos];
    int count = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        outChar = lead;
        // 0x80..0xC1 match no branch and leave count at 0: they are continuation bytes, or leads
        // that could only begin an overlong form.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, value = lead & 0x07, minimum = 0x10000;
    }
    // A sequence cut off by the end of the input falls back too, so no byte at or past inEnd is
    // read.
    if (count == 0 || inPos + count > inEnd) {
        outChar = cp1252(lead);
        return 1;
    }
    for (int i = 1; i < count; ++i) {
        const unsigned char next = inText[inPos + i];
        if (!isContinuation(next)) {
            // Only the lead is consumed, so the bytes after it are decoded afresh: E9 41 gives
            // U+00E9 and then 'A'.
            outChar = cp1252(lead);
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, encoded surrogates and values above U+10FFFF are not UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        outChar = cp1252(lead);
        return 1;
    }
    outChar = value;
    return count;
}

// Reads one scalar from UTF-16; an unpaired surrogate gives U+FFFD.
int decodeUtf16(const char16_t *inText, int inPos, int inEnd, char32_t &outChar) {
    const char16_t unit = inText[inPos];
    if (unit >= 0xD800 && unit <= 0xDBFF && inPos + 1 < inEnd) {
        const char16_t low = inText[inPos + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            outChar = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
            return 2;
        }
    }
    outChar = (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit;
    return 1;
}

// Needs room for four bytes and a scalar no higher than U+10FFFF; both decoders deliver such
// scalars.
int encodeUtf8(char32_t inChar, char *outBytes) {
    if (inChar < 0x80) {
        outBytes[0] = char(inChar);
        return 1;
    }
    if (inChar < 0x800) {
        outBytes[0] = char(0xC0 | (inChar >> 6));
        outBytes[1] = char(0x80 | (inChar & 0x3F));
        return 2;
    }
    if (inChar < 0x10000) {
        outBytes[0] = char(0xE0 | (inChar >> 12));
        outBytes[1] = char(0x80 | ((inChar >> 6) & 0x3F));
        outBytes[2] = char(0x80 | (inChar & 0x3F));
        return 3;
    }
    outBytes[0] = char(0xF0 | (inChar >> 18));
    outBytes[1] = char(0x80 | ((inChar >> 12) & 0x3F));
    outBytes[2] = char(0x80 | ((inChar >> 6) & 0x3F));
    outBytes[3] = char(0x80 | (inChar & 0x3F));
    return 4;
}

int encodeUtf16(char32_t inChar, char16_t *outUnits) {
    if (inChar < 0x10000) {
        outUnits[0] = char16_t(inChar);
        return 1;
    }
    // Leaves a 20-bit value, split ten and ten over the pair: U+1F600 becomes 0xF600, giving D83D
    // and DE00.
    inChar -= 0x10000;
    outUnits[0] = char16_t(0xD800 + (inChar >> 10));
    outUnits[1] = char16_t(0xDC00 + (inChar & 0x3FF));
    return 2;
}

char32_t scalarOrReplacement(char32_t inValue) {
    if (inValue > 0x10FFFF || (inValue >= 0xD800 && inValue <= 0xDFFF))
        return kReplacement;
    return inValue;
}

} // namespace

int utf16Length(const char16_t *inText) {
    if (!inText)
        return 0;
    int length = 0;
    while (inText[length])
        ++length;
    return length;
}

int narrowToWide(const char *inText, int inByteCount, char16_t *outText, int inCapacity) {
    if (!inText || inCapacity < 0 || (inCapacity > 0 && !outText))
        return 0;
    // The + 1 takes the terminator in, so "abc" with -1 returns 4 and an empty text returns 1.
    // With an explicit count, a NUL inside the text is converted like any other character.
    const int end = inByteCount < 0 ? int(std::strlen(inText)) + 1 : inByteCount;
    const auto *bytes = reinterpret_cast<const unsigned char *>(inText);
    int written = 0;
    bool fits = true;
    for (int pos = 0; pos < end;) {
        char32_t c;
        pos += decodeUtf8(bytes, pos, end, c);
        char16_t units[2];
        const int n = encodeUtf16(c, units);
        if (inCapacity > 0) {
            // Tested before any unit is stored, so a surrogate pair goes in whole or not at all; a
            // result that fills the buffer exactly still fits.
            if (written + n > inCapacity) {
                fits = false;
                break;
            }
            for (int i = 0; i < n; ++i)
                outText[written + i] = units[i];
        }
        written += n;
    }
    // What was stored before the break stays in outText without a terminator. 0 also answers an
    // input of zero bytes, so it does not by itself mean that the text was too long.
    return fits ? written : 0;
}

int wideToNarrow(const char16_t *inText, int inUnitCount, char *outText, int inCapacity) {
    if (!inText || inCapacity < 0 || (inCapacity > 0 && !outText))
        return 0;
    const int end = inUnitCount < 0 ? utf16Length(inText) + 1 : inUnitCount;
    int written = 0;
    bool fits = true;
    for (int pos = 0; pos < end;) {
        char32_t c;
        pos += decodeUtf16(inText, pos, end, c);
        char bytes[4];
        const int n = encodeUtf8(c, bytes);
        if (inCapacity > 0) {
            // A character needs up to four bytes here: with two bytes left, U+20AC (three bytes)
            // ends the loop and the result is 0.
            if (written + n > inCapacity) {
                fits = false;
                break;
            }
            std::memcpy(outText + written, bytes, size_t(n));
        }
        written += n;
    }
    return fits ? written : 0;
}

std::u16string utf8ToUtf16(std::string_view inText) {
    std::u16string out;
    // Enough for any input: one to three bytes become one unit, and four bytes become two.
    out.reserve(inText.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(inText.data());
    const int end = int(inText.size());
    for (int pos = 0; pos < end;) {
        char32_t c;
        pos += decodeUtf8(bytes, pos, end, c);
        char16_t units[2];
        // encodeUtf16 fills units while the arguments are evaluated, before append reads them.
        out.append(units, size_t(encodeUtf16(c, units)));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view inText) {
    std::string out;
    // A lower bound only, since a single unit can take three bytes; the string grows as needed.
    out.reserve(inText.size());
    const int end = int(inText.size());
    for (int pos = 0; pos < end;) {
        char32_t c;
        pos += decodeUtf16(inText.data(), pos, end, c);
        char bytes[4];
        out.append(bytes, size_t(encodeUtf8(c, bytes)));
    }
    return out;
}

std::u16string wideToUtf16(std::wstring_view inText) {
    std::u16string out;
    out.reserve(inText.size());
    for (wchar_t w : inText) {
        char16_t units[2];
        // The check has to precede encodeUtf16, which would split a value above U+10FFFF into
        // meaningless units. A negative wchar_t turns into a huge char32_t and is replaced as
        // well.
        out.append(units, size_t(encodeUtf16(scalarOrReplacement(char32_t(w)), units)));
    }
    return out;
}

std::wstring utf16ToWide(std::u16string_view inText) {
    std::wstring out;
    out.reserve(inText.size());
    const int end = int(inText.size());
    for (int pos = 0; pos < end;) {
        char32_t c;
        pos += decodeUtf16(inText.data(), pos, end, c);
        // One wchar_t holds a whole scalar here, so a surrogate pair shrinks to one element.
        out.push_back(wchar_t(c));
    }
    return out;
}

} // namespace AM_Platform
