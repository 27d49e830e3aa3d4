/*
 * Turns a block of bytes into printable text and back. The encoder surveys the whole input for
 * frequent words and bytes, writes both tables as a header between "?" and "!", emits the codes in
 * one pass over the data, and closes with "=" and a checksum. SectionWriter breaks the lines and
 * sums the characters on the way. The decoder checks that sum before it expands anything, loads
 * the tables with readHeader, and lets decodeData expand the codes into a ByteSink that stops at
 * the caller's maximum. Characters up to 32 are mere layout: they count in no sum and can fall
 * inside a code or number.
 */
#include "AudioModulesFrame/presets/AM_BinarySection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/AM_STD.h"

namespace {

// Both counts are tied to the letters of the format: q to z name the ten words and A to Z the 26
// bytes, while a to p are left for the half bytes written in full.
constexpr int kNumRefLongs = 10;
constexpr int kNumRefBytes = 26;
// Repeat counts are written with at most 8 digits; longer runs start a new code.
constexpr std::uint32_t kMaxWrittenRepeat = 99999999;
// The decoder reads at most this many digits of one repeat count.
constexpr int kMaxReadDigits = 16;

struct RefLong {
    std::uint32_t word = 0;
    std::uint32_t count = 0;
};

// Puts the word together from single bytes, lowest first, so the text comes out the same on
// machines of either byte order.
std::uint32_t wordAt(const std::uint8_t *inBytes) {
    return std::uint32_t(inBytes[0]) | std::uint32_t(inBytes[1]) << 8 | std::uint32_t(inBytes[2]) << 16 |
           std::uint32_t(inBytes[3]) << 24;
}

// Multiplying by 0x01010101 copies the low byte into all four places: 0x20 gives 0x20202020.
bool allBytesEqual(std::uint32_t inWord) {
    const std::uint32_t b = inWord & 0xFF;
    return inWord == b * 0x01010101u;
}

// Writes characters and applies the line rule: 64 characters per line, "?" included.
class SectionWriter {
  public:
    explicit SectionWriter(char *outText) : myOut(outText) {}

    void put(char inChar) {
        myOut[myPos++] = inChar;
        if (inChar > 32)
            myChecksum += std::uint8_t(inChar);
        // The line end is stored directly and not through put, so it adds nothing to the line
        // count or the checksum.
        if (++myLineCount > 63) {
            myOut[myPos++] = '\n';
            myLineCount = 0;
        }
    }
    void putStart() {
        myOut[myPos++] = '?';
        // The reader's sum starts at the "?" itself, so it has to be counted here as well.
        myChecksum += '?';
        myLineCount = 1;
    }
    void putByte(std::uint8_t inByte) {
        put(char('a' + (inByte >> 4)));
        put(char('a' + (inByte & 15)));
    }
    void putNumber(std::int64_t inValue) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof(digits), inValue);
        for (const char *p = digits; p != result.ptr; ++p)
            put(*p);
    }
    std::uint32_t checksum() const { return myChecksum; }
    int length() const { return myPos; }

  private:
    char *myOut;
    int myPos = 0;
    int myLineCount = 0;
    std::uint32_t myChecksum = 0;
};

// The ten most frequent words at multiples of 4 (words of four equal bytes excluded); among equal
// counts the word met first ranks higher; unused entries hold word 0 with count 0.
std::array<RefLong, kNumRefLongs> findReferenceLongs(const std::uint8_t *inBytes, int inLength) {
    struct Tally {
        std::uint32_t count;
        int firstSeen;
    };
    std::unordered_map<std::uint32_t, Tally> tallies;
    const int numWords = inLength / 4;
    for (int i = 0; i < numWords; ++i) {
        const std::uint32_t word = wordAt(inBytes + 4 * i);
        if (allBytesEqual(word))
            continue;
        // The position is stored only when the word is new; later hits just raise the count, so
        // firstSeen keeps the first place.
        auto [it, inserted] = tallies.try_emplace(word, Tally{0, i});
        it->second.count += 1;
    }
    std::vector<std::pair<std::uint32_t, Tally>> ranked(tallies.begin(), tallies.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        if (a.second.count != b.second.count)
            return a.second.count > b.second.count;
        // The map hands out its words in no fixed order; without this tie-break the same input
        // could give different texts.
        return a.second.firstSeen < b.second.firstSeen;
    });
    std::array<RefLong, kNumRefLongs> refs{};
    for (std::size_t k = 0; k < refs.size() && k < ranked.size(); ++k)
        refs[k] = RefLong{ranked[k].first, ranked[k].second.count};
    return refs;
}

// Byte frequencies count run starts; the bytes that the reference longs will carry are taken off
// (unsigned, so a count below zero ranks above all others, as the format has always done).
std::array<std::uint8_t, kNumRefBytes> findReferenceBytes(const std::uint8_t *inBytes, int inLength,
                                                          const std::array<RefLong, kNumRefLongs> &inRefs) {
    std::array<std::uint32_t, 256> freq{};
    // A run costs one code however long it is, so only its first byte counts: 5 5 5 7 counts one 5
    // and one 7.
    for (int m = 0; m < inLength; ++m)
        if (m == 0 || inBytes[m] != inBytes[m - 1])
            freq[inBytes[m]] += 1;
    for (const RefLong &ref : inRefs)
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = std::uint8_t(ref.word >> (8 * i));
            // Takes off one run start per word for each byte that differs from the one before it
            // in the word. With the data 1 2 3 1 1 2 3 1, byte 1 starts three runs, but its word
            // occurs twice and takes off 2 * 2, so the count wraps to 4294967295 and byte 1 ranks
            // first.
            if (i == 0 || byte != std::uint8_t(ref.word >> (8 * (i - 1))))
                freq[byte] -= ref.count;
        }
    std::array<int, 256> order;
    for (int b = 0; b < 256; ++b)
        order[b] = b;
    // The stable sort keeps equal counts in order of byte value, which makes the choice
    // repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    std::array<std::uint8_t, kNumRefBytes> refBytes;
    for (int k = 0; k < kNumRefBytes; ++k)
        refBytes[k] = std::uint8_t(order[k]);
    return refBytes;
}

} // namespace

std::size_t binarySectionCapacity(std::size_t inLength) {
    // Two letters per byte at worst, a line end per 64 characters, header and checksum.
    const std::size_t body = 2 * inLength + 200;
    // The header takes 1 + 10 * 9 + 26 * 3 = 169 characters, and "=" with the checksum at most 12,
    // so the 200 covers both. Repeat counts need no extra room, as they are never longer than the
    // letters of the bytes they replace.
    return body + body / 64 + 32;
}

int encodeBinarySection(char *outText, const void *inSource, int inLength) {
    const auto *bytes = static_cast<const std::uint8_t *>(inSource);
    // A length of 0 or less still yields a full header and checksum, which decode to no bytes.
    const int n = std::max(inLength, 0);
    const auto refs = findReferenceLongs(bytes, n);
    const auto refBytes = findReferenceBytes(bytes, n, refs);
    std::array<int, 256> letterOf;
    // -1 marks a byte without a letter of its own; it is written as two letters from a to p.
    letterOf.fill(-1);
    for (int k = kNumRefBytes - 1; k >= 0; --k)
        letterOf[refBytes[k]] = k;

    SectionWriter out(outText);
    out.putStart();
    for (const RefLong &ref : refs) {
        for (int i = 0; i < 4; ++i)
            out.putByte(std::uint8_t(ref.word >> (8 * i)));
        out.put(':');
    }
    for (int k = 0; k < kNumRefBytes; ++k) {
        out.putByte(refBytes[k]);
        out.put(k + 1 < kNumRefBytes ? ':' : '!');
    }

    // Repeats of the last byte code that are not written yet. They must go out before the next
    // code or the "=", because a number belongs to the code directly before it. Four bytes of 9
    // alone become "A3": one 9 and three repeats.
    std::uint32_t pending = 0;
    auto flushPending = [&] {
        if (pending != 0)
            out.putNumber(pending);
        pending = 0;
    };
    int previous = -1;
    // Word codes are used only if the whole length is a multiple of 4. The test below runs at each
    // position the loop reaches, so after single bytes a word may also match off the 4-byte grid.
    const bool useLongs = n % 4 == 0;
    int m = 0;
    while (m < n) {
        if (useLongs && n - m >= 4) {
            const std::uint32_t word = wordAt(bytes + m);
            int k = 0;
            // Unused table entries hold word 0, so with fewer than ten distinct words a zero word
            // matches the first unused one. Four zero bytes alone are thus written as "q", and the
            // decoder finds the same 0 in its header.
            while (k < kNumRefLongs && refs[k].word != word)
                ++k;
            if (k < kNumRefLongs) {
                flushPending();
                out.put(char('q' + k));
                // A number after a word letter repeats the word, so the next byte has to write its
                // own code even if it equals the byte before.
                previous = -1;
                m += 4;
                std::uint32_t repeats = 0;
                // At the limit the loop ends and the next round writes the letter again.
                while (n - m >= 4 && repeats < kMaxWrittenRepeat && wordAt(bytes + m) == word) {
                    ++repeats;
                    m += 4;
                }
                if (repeats != 0)
                    out.putNumber(repeats);
                continue;
            }
        }
        const std::uint8_t b = bytes[m];
        if (b == previous && pending < kMaxWrittenRepeat) {
            ++pending;
        } else {
            flushPending();
            previous = b;
            if (letterOf[b] >= 0)
                out.put(char('A' + letterOf[b]));
            else
                out.putByte(b);
        }
        ++m;
    }
    flushPending();
    // Taken before "=" is put, since the reader sums only up to that sign. The cast can make a
    // large sum negative; checksumMatches casts in the same way before comparing.
    const std::int32_t checksum = std::int32_t(out.checksum());
    out.put('=');
    out.putNumber(checksum);
    return out.length();
}

namespace {

// Reads the decimal checksum after "=" and compares it with the sum of the text before it.
bool checksumMatches(const char *inStart, const char *inEquals) {
    std::uint32_t sum = 0;
    for (const char *p = inStart; p < inEquals; ++p)
        if (std::uint8_t(*p) > 32)
            sum += std::uint8_t(*p);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), std::int32_t(sum));
    const char *p = inEquals + 1;
    for (const char *d = digits; d != result.ptr; ++d) {
        // A line end may fall inside the number, so blanks are skipped before each digit. The
        // terminating zero differs from every expected character, so a text that ends early stops
        // here as a mismatch.
        while (*p != 0 && std::uint8_t(*p) <= 32)
            ++p;
        if (*p != *d) {
            AM_STD::debugLog("Checksum mismatch: %d\n", std::int32_t(sum));
            return false;
        }
        ++p;
    }
    return true;
}

// Entries that the text does not supply stay 0.
struct Header {
    std::array<std::uint32_t, kNumRefLongs> longs{};
    std::array<std::uint8_t, kNumRefBytes> bytes{};
};

// Reads the reference longs and bytes between "?" and "!"; returns the position after "!".
const char *readHeader(const char *inText, const char *inEnd, Header &outHeader) {
    int numLongs = 0;
    int numBytes = 0;
    // Letters gather in item, four bits each, until another character closes it: "bc" gives 0x12.
    // Eight letters make a word and two a byte; an item of another length is dropped, and more
    // than 15 letters fail.
    std::uint32_t item = 0;
    int halves = 0;
    for (const char *p = inText; p < inEnd; ++p) {
        const std::uint8_t c = std::uint8_t(*p);
        if (c <= 32)
            continue;
        if (c >= 'a') {
            if (++halves > 15)
                return nullptr;
            item = item << 4 | ((c - 'a') & 15);
            continue;
        }
        if (halves == 8) {
            if (numLongs == kNumRefLongs) {
                AM_STD::debugLog("more than 10 reference longs!\n");
                return nullptr;
            }
            // The letters give the bytes least significant first.
            std::uint32_t word = 0;
            // Letters that read as 0x11223344 become the word 0x44332211, which undoes the byte
            // order of the encoder's header.
            for (int i = 0; i < 4; ++i)
                word |= ((item >> (24 - 8 * i)) & 0xFF) << (8 * i);
            outHeader.longs[numLongs++] = word;
        } else if (halves == 2) {
            if (numBytes == kNumRefBytes) {
                AM_STD::debugLog("more than 26 reference bytes!\n");
                return nullptr;
            }
            outHeader.bytes[numBytes++] = std::uint8_t(item);
        }
        item = 0;
        halves = 0;
        // Tested only after the item was stored, because "!" also closes the last reference byte.
        if (c == '!')
            return p + 1;
    }
    AM_STD::debugLog("reached EOF too early!\n");
    return nullptr;
}

// Produces the bytes of decoded codes, never past the maximum.
class ByteSink {
  public:
    ByteSink(std::uint8_t *outDest, int inMax) : myDest(outDest), myMax(std::max(inMax, 0)) {}

    bool full() const { return myCount >= myMax; }
    int count() const { return myCount; }
    int max() const { return myMax; }

    void repeat(const std::uint8_t *inBytes, int inSize, std::uint64_t inTimes) {
        // Both loops test full, so a huge count ends at the maximum and a word may be cut in its
        // middle: with room for 6 bytes, a word repeated once leaves 4 + 2.
        for (std::uint64_t t = 0; t < inTimes && !full(); ++t)
            for (int i = 0; i < inSize && !full(); ++i) {
                // Without a destination the bytes are still counted, so a dry run gives the same
                // count and result.
                if (myDest)
                    myDest[myCount] = inBytes[i];
                ++myCount;
            }
    }

  private:
    std::uint8_t *myDest;
    int myMax;
    int myCount = 0;
};

const char *nextVisible(const char *p, const char *inEnd) {
    while (p < inEnd && std::uint8_t(*p) <= 32)
        ++p;
    return p;
}

// Reads up to 16 digits of a repeat count (blanks skipped), saturating; returns the position after.
const char *readRepeat(const char *p, const char *inEnd, std::uint64_t &outRepeat) {
    outRepeat = 0;
    int digits = 0;
    for (;;) {
        const char *q = nextVisible(p, inEnd);
        // Sixteen digits stay below 10^16 and fit in 64 bits. A 17th digit is left in the text,
        // where decodeData rejects it as a number without a code.
        if (q >= inEnd || *q < '0' || *q > '9' || digits == kMaxReadDigits)
            return p;
        outRepeat = outRepeat * 10 + std::uint64_t(*q - '0');
        ++digits;
        p = q + 1;
    }
}

bool decodeData(const char *inText, const char *inEnd, const Header &inHeader, ByteSink &ioSink) {
    const char *p = inText;
    for (;;) {
        p = nextVisible(p, inEnd);
        if (p >= inEnd)
            return true;
        const std::uint8_t c = std::uint8_t(*p);
        // Fullness matters only when another code follows. With a maximum of 10, a closing "A99"
        // is cut to 10 bytes and still succeeds, while a further letter after it fails.
        if (ioSink.full()) {
            AM_STD::debugLog("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n", ioSink.count(),
                             ioSink.max(), int(p - inText), int(inEnd - inText));
            return false;
        }
        if (c == '?') {
            AM_STD::debugLog("EEEK! - We've read '?' at %d of %d/n", int(p - inText), int(inEnd - inText));
            return false;
        }
        if (c < 'A') {
            AM_STD::debugLog("BUG! - Number identifier omitted by previous action/n");
            return false;
        }
        std::uint8_t code[4];
        int size = 0;
        ++p;
        if (c <= 'Z') {
            code[0] = inHeader.bytes[c - 'A'];
            size = 1;
        } else if (c >= 'a' && c <= 'p') {
            // The encoder may have broken the line between the two letters.
            p = nextVisible(p, inEnd);
            const char low = p < inEnd ? *p : 0;
            if (low < 'a' || low > 'p') {
                AM_STD::debugLog("HEX parse awaited a-p, got %c\n", int(low));
                return false;
            }
            ++p;
            code[0] = std::uint8_t((c - 'a') << 4 | (low - 'a'));
            size = 1;
        } else if (c >= 'q' && c <= 'z') {
            const std::uint32_t word = inHeader.longs[c - 'q'];
            for (int i = 0; i < 4; ++i)
                code[i] = std::uint8_t(word >> (8 * i));
            size = 4;
        } else {
            // Characters outside the three letter ranges, such as "_", are passed over without
            // output.
            continue;
        }
        std::uint64_t repeat = 0;
        p = readRepeat(p, inEnd, repeat);
        // Saturates: a count of 16 nines still stops at the maximum.
        const std::uint64_t times = repeat == UINT64_MAX ? repeat : repeat + 1;
        ioSink.repeat(code, size, times);
    }
}

} // namespace

bool decodeBinarySection(std::uint8_t *outDest, const char *inText, int inMaxBytes, int *outProduced) {
    if (outProduced)
        *outProduced = 0;
    if (!inText)
        return false;
    const char *start = std::strchr(inText, '?');
    if (!start)
        return false;
    const char *equals = std::strchr(start, '=');
    if (!equals)
        return false;
    // Checked before the header is read, so a text with a wrong sum leaves outDest untouched.
    if (!checksumMatches(start, equals))
        return false;
    Header header;
    const char *data = readHeader(start + 1, equals, header);
    if (!data)
        return false;
    ByteSink sink(outDest, inMaxBytes);
    const bool ok = decodeData(data, equals, header, sink);
    // Also set when decoding failed midway, so the caller knows how much of outDest was filled.
    if (outProduced)
        *outProduced = sink.count();
    return ok;
}
