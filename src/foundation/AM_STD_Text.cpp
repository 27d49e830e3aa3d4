// Small operations on narrow, terminated text that the whole system shares.
#include <cstdio>
#include <cstring>

#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"

namespace AM_STD {
namespace {
// Changes A to Z only; other bytes, including those of UTF-8 sequences, pass through unchanged.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The escaped form of a character, or 0 when it stays as it is.
char escapeLetter(char c) {
    switch (c) {
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '"':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}
} // namespace

int Strlen(const char *inText) {
    return inText ? static_cast<int>(std::strlen(inText)) : 0;
}

// Tells equality only: 0 for equal and 1 for different, with no ordering. Two null pointers are
// equal, and a null differs from any text, even an empty one.
int Strcmp(const char *inA, const char *inB) {
    if (!inA || !inB)
        return (inA == inB) ? 0 : 1;
    return std::strcmp(inA, inB) == 0 ? 0 : 1;
}

// Takes the needle first, the reverse of Find, and turns the pointer into a byte offset, or -1
// when nothing is found.
int find(const char *inNeedle, const char *inHaystack) {
    const char *found = Find(inHaystack, inNeedle, false);
    return found ? static_cast<int>(found - inHaystack) : -1;
}

char *FindCallable(const char *inHaystack, const char *inNeedle, bool inAfter) {
    return Find(inHaystack, inNeedle, inAfter);
}

const char *getFileName(const char *inPath) {
    if (!inPath || !inPath[0])
        return inPath;
    const char *name = inPath;
    // The first and last characters are not tested as separators, so a trailing one stays with the
    // name: "dir/sub/" gives "sub/".
    for (int i = 1; inPath[i] && inPath[i + 1]; ++i) {
        if (inPath[i] == '/' || inPath[i] == '\\')
            name = inPath + i + 1;
    }
    return name;
}

// The first characters must match, ignoring ASCII case; the rest of the pattern may be spread over
// the text in order. Returns the index of the last matched character, so "txr" in "Texture" gives
// 5. 0 means no match, and a matching one-letter pattern gives 1.
int matchSubsequence(const char *inText, const char *inPattern) {
    if (!inText || !inPattern)
        return 0;
    if (lowerAscii(inText[0]) != lowerAscii(inPattern[0]))
        return 0;
    if (!inPattern[0] || !inPattern[1])
        return 1;
    int next = 1;
    for (int i = 1; inText[i]; ++i) {
        if (lowerAscii(inText[i]) == lowerAscii(inPattern[next])) {
            if (!inPattern[++next])
                return i;
        }
    }
    return 0;
}

int replaceChars(char *ioBuffer, const char *inSet, char inReplacement) {
    if (!ioBuffer || !inSet || !*inSet)
        return 0;
    int count = 0;
    for (char *p = ioBuffer; *p; ++p) {
        if (std::strchr(inSet, *p)) {
            *p = inReplacement;
            ++count;
        }
    }
    return count;
}

// Writes up to inMaxLen characters plus a terminator, so out needs inMaxLen + 1 bytes.
int abbreviate(char *out, const char *inText, int inMaxLen) {
    if (!out || inMaxLen < 1)
        return 0;
    if (!inText)
        inText = "";
    const int length = Strlen(inText);
    if (length <= inMaxLen) {
        std::memcpy(out, inText, static_cast<std::size_t>(length) + 1);
        return length;
    }
    if (inMaxLen < 8) {
        std::memcpy(out, inText, static_cast<std::size_t>(inMaxLen));
    } else {
        // Head, three dots and tail add up to exactly inMaxLen: a limit of 10 keeps 5 characters
        // from the start and 2 from the end. Limits below 8 get a plain cut instead.
        const int head = inMaxLen / 2;
        const int tail = inMaxLen - head - 3;
        std::memcpy(out, inText, static_cast<std::size_t>(head));
        std::memcpy(out + head, "...", 3);
        std::memcpy(out + head + 3, inText + length - tail, static_cast<std::size_t>(tail));
    }
    out[inMaxLen] = 0;
    return inMaxLen;
}

// Works in place in two passes: the first measures how much fits, the second writes from the end
// backwards.
int escape(char *ioBuffer, int inSize) {
    if (!ioBuffer || inSize < 1)
        return 0;
    // A buffer without a terminator inside its size is read only up to its size.
    int length = static_cast<int>(strnlen(ioBuffer, static_cast<std::size_t>(inSize)));
    if (length >= inSize)
        length = inSize - 1;
    // Keep the longest head whose escaped form and terminator fit in the size.
    int kept = 0;
    int escapedLength = 0;
    for (; kept < length; ++kept) {
        const int step = escapeLetter(ioBuffer[kept]) ? 2 : 1;
        // An escape pair is kept whole or left out. With a size of 4, the text a"b keeps a and the
        // escaped quote, three characters and the terminator, and drops the b.
        if (escapedLength + step + 1 > inSize)
            break;
        escapedLength += step;
    }
    ioBuffer[escapedLength] = 0;
    int write = escapedLength;
    // Going backwards is needed because the result can be longer than the source: the write
    // position never falls below the read position, so no unread character is overwritten. For the
    // same reason the letter is stored before its backslash.
    for (int read = kept - 1; read >= 0; --read) {
        const char c = ioBuffer[read];
        if (const char letter = escapeLetter(c)) {
            ioBuffer[--write] = letter;
            ioBuffer[--write] = '\\';
        } else {
            ioBuffer[--write] = c;
        }
    }
    return escapedLength;
}

// Can run forwards in place because no sequence writes more characters than it reads; a line break
// turns two into two.
void unescape(char *ioBuffer) {
    if (!ioBuffer)
        return;
    char *write = ioBuffer;
    char pendingPair = 0; // the break letter that may still pair with the next sequence
    for (const char *read = ioBuffer; *read;) {
        if (*read != '\\') {
            *write++ = *read++;
            pendingPair = 0;
            continue;
        }
        const char letter = read[1];
        if (!letter) {
            *write++ = '\\'; // a backslash at the very end stays
            break;
        }
        read += 2;
        switch (letter) {
        case '"':
        case '\'':
        case '\\':
            *write++ = letter;
            pendingPair = 0;
            break;
        case 't':
            *write++ = '\t';
            pendingPair = 0;
            break;
        case 'n':
        case 'r':
            // Only a different letter completes a pair, so \n\n stays two breaks, and clearing the
            // mark makes \r\n\r\n two as well.
            if (pendingPair && pendingPair != letter) {
                pendingPair = 0; // \r\n and \n\r make one line break
            } else {
                *write++ = '\r';
                *write++ = '\n';
                pendingPair = letter;
            }
            break;
        default:
            *write++ = '\\'; // the unknown letter is dropped
            pendingPair = 0;
            break;
        }
    }
    *write = 0;
}

int copyCut(char *outText, int inSize, const char *inText) {
    if (!outText || inSize <= 0)
        return 0;
    if (!inText)
        inText = "";
    int length = 0;
    while (inText[length] && length < inSize - 1)
        ++length;
    // If the first byte left out is a UTF-8 continuation byte, the cut would split a character, so
    // it moves back to that character's lead byte and drops it whole.
    if (inText[length])
        while (length > 0 && (static_cast<unsigned char>(inText[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(outText, inText, static_cast<size_t>(length));
    outText[length] = 0;
    return length;
}

// Adds semitones to a base of 24 from at most three characters: "A#2" is 24 + 9 + 1 + 24 = 58.
// Case matters for one letter, as 'B' adds 11 while 'b' lowers by one. A null name returns the
// base.
float getNote(const char *inName) {
    float note = 24.0f;
    float octaveSign = 1.0f;
    if (!inName)
        return note;
    for (int i = 0; i < 3 && inName[i]; ++i) {
        switch (inName[i]) {
        case 'D':
        case 'd':
            note += 2;
            break;
        case 'E':
        case 'e':
            note += 4;
            break;
        case 'F':
        case 'f':
            note += 5;
            break;
        case 'G':
        case 'g':
            note += 7;
            break;
        case 'A':
        case 'a':
            note += 9;
            break;
        case 'B':
        case 'H':
        case 'h':
            note += 11;
            break;
        case '#':
            note += 1;
            break;
        case 'b':
            note -= 1;
            break;
        case '-':
            // Affects only digits that follow it, so "C-1" gives 24 - 12 = 12.
            octaveSign = -1.0f;
            break;
        case '1':
        case '2':
        case '3':
        case '4':
            note += 12.0f * static_cast<float>(inName[i] - '0') * octaveSign;
            break;
        default:
            break; // 'C' and everything else add nothing
        }
    }
    return note;
}

// Returns the number of segments, which is at least 1: a null or empty path yields one empty
// segment. Entries past the returned count are not written.
int splitObjectPath(char outSegments[kObjectPathSegments][kObjectPathSegmentSize], const char *inPath) {
    int segment = 0;
    int length = 0;
    bool cut = false;
    for (const char *p = inPath ? inPath : ""; *p; ++p) {
        if (*p != '.') {
            if (length < kObjectPathSegmentSize - 1)
                outSegments[segment][length++] = *p;
            else
                cut = true;
            continue;
        }
        outSegments[segment][length] = 0;
        length = 0;
        // The index stays on the last segment when there are too many dots, which keeps writes
        // inside the array; later text then overwrites that segment.
        if (segment == kObjectPathSegments - 1)
            std::fputs("Eeeek, more than 7 dots in an Object. That doesn't work here/n", stdout);
        else
            ++segment;
    }
    outSegments[segment][length] = 0;
    if (cut)
        debugLog("splitObjectPath: segment cut to %d characters in %s", kObjectPathSegmentSize - 1, inPath);
    return segment + 1;
}
} // namespace AM_STD

// Returns the stored length plus one, so an empty line gives 1 and only the end of the text, or no
// text, gives 0. The terminator comes on top of inMaxLen, so out needs inMaxLen + 1 bytes.
int AM_LineReader::readLine(char *out, int inMaxLen) {
    if (!myText || !myText[myPosition])
        return 0;
    int stored = 0;
    for (char c = myText[myPosition]; c && c != '\r' && c != '\n'; c = myText[++myPosition]) {
        // Characters beyond the limit are skipped but still consumed, so the next call starts on
        // the next line and not in the middle of this one.
        if (stored < inMaxLen)
            out[stored++] = c;
    }
    ++myLineCount;
    if (myText[myPosition])
        ++myPosition; // one carriage return or line feed ends the line
    out[stored] = 0;
    return stored + 1;
}
