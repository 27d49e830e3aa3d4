/*
 * Checks encodeBinarySection and decodeBinarySection against each other and against section texts
 * put together by hand. The encode and decode helpers wrap the two calls, give them buffers of the
 * right size and trim the result to the length reported back. A section runs from "?" over ten
 * reference longs and 26 reference bytes to "!", then come the data codes, then "=" and a decimal
 * checksum. plainHeader and withChecksum build such texts with a matching sum, so that a case
 * built from them can fail for its own defect and not for its checksum.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "AudioModulesFrame/presets/AM_BinarySection.h"
#include "support/LogCapture.h"

namespace ambinarysectiontest {

namespace {

std::string encode(const std::vector<std::uint8_t> &inBytes) {
    // The encoder is not told how large the buffer is, so the capacity for this input size has to
    // be there before the call; the length it returns is checked and then used to trim the text.
    std::string text(binarySectionCapacity(inBytes.size()), '\0');
    const int length = encodeBinarySection(text.data(), inBytes.data(), int(inBytes.size()));
    EXPECT_LE(std::size_t(length), text.size());
    text.resize(length);
    return text;
}

std::vector<std::uint8_t> bytesOf(const std::string &inText) {
    return {inText.begin(), inText.end()};
}

// The part between "!" and "=": the data codes.
std::string dataCodes(const std::string &inText) {
    const auto bang = inText.find('!');
    // The first "=" is the end of the codes, because header and codes consist of letters, digits,
    // colons and line breaks.
    const auto equals = inText.find('=');
    std::string codes;
    for (char c : inText.substr(bang + 1, equals - bang - 1))
        if (c > 32)
            codes += c;
    return codes;
}

// The checksum as the format defines it: the sum of the visible characters from "?" up to "=".
std::string withChecksum(const std::string &inBody) {
    // Line breaks are left out of the sum, so wrapping the text does not change it. Example: "?A"
    // gives 63 + 65, hence "?A=128".
    long sum = 0;
    for (char c : inBody)
        if (c > 32)
            sum += c;
    return inBody + "=" + std::to_string(sum);
}

// A header of ten zero longs and the reference bytes 0 .. 25.
std::string plainHeader() {
    std::string header = "?";
    for (int k = 0; k < 10; ++k)
        header += "aaaaaaaa:";
    for (int k = 0; k < 26; ++k) {
        // A byte is two letters from a to p, high four bits first: 17 is 1 and 1, so "bb", and 25
        // is 1 and 9, so "bj".
        header += char('a' + (k >> 4));
        header += char('a' + (k & 15));
        header += k < 25 ? ':' : '!';
    }
    return header;
}

std::vector<std::uint8_t> decode(const std::string &inText, int inMax, bool *outOk = nullptr) {
    std::vector<std::uint8_t> out(inMax);
    // The decoder has to store a count on failure too: if -1 were left here, the resize below
    // would throw.
    int produced = -1;
    const bool ok = decodeBinarySection(out.data(), inText.c_str(), inMax, &produced);
    if (outOk)
        *outOk = ok;
    out.resize(produced);
    return out;
}

TEST(BinarySection, EncodesTheWorkedExampleExactly) {
    // The bytes 97, 98 and 99 become gb, gc and gd at the head of the reference bytes, so the data
    // is just ABC. The other 23 places are filled with the values 0 to 22. Three bytes make no
    // whole word, and the ten longs stay zero.
    const std::string expected = "?aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa:\n"
                                 "aaaaaaaa:aaaaaaaa:aaaaaaaa:gb:gc:gd:aa:ab:ac:ad:ae:af:ag:ah:ai:a\n"
                                 "j:ak:al:am:an:ao:ap:ba:bb:bc:bd:be:bf:bg!ABC=15300";
    EXPECT_EQ(encode(bytesOf("abc")), expected);
    bool ok = false;
    EXPECT_EQ(decode(expected, 3, &ok), bytesOf("abc"));
    EXPECT_TRUE(ok);
}

TEST(BinarySection, FullLinesHoldSixtyFourCharacters) {
    std::vector<std::uint8_t> bytes(500);
    std::mt19937 rng(7);
    for (auto &b : bytes)
        b = std::uint8_t(rng());
    const std::string text = encode(bytes);
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        // Each line closed by a break must be exactly full; the check behind the loop allows the
        // last line to be shorter.
        EXPECT_EQ(end - start, 64u);
        start = end + 1;
    }
    EXPECT_LE(text.size() - start, 64u);
}

struct CodeCase {
    const char *name;
    std::vector<std::uint8_t> bytes;
    const char *codes;
};

// GoogleTest finds this by the type's namespace and prints the name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const CodeCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class BinarySectionCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(BinarySectionCodes, WritesTheExpectedDataCodes) {
    const CodeCase &c = GetParam();
    const std::string text = encode(c.bytes);
    EXPECT_EQ(dataCodes(text), c.codes);
    bool ok = false;
    // Decoding the same text shows that the expected codes also lead back to the input, not just
    // that the encoder writes them.
    EXPECT_EQ(decode(text, int(c.bytes.size()), &ok), c.bytes);
    EXPECT_TRUE(ok);
}

std::vector<std::uint8_t> repeatedWord(std::vector<std::uint8_t> inWord, int inTimes) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < inTimes; ++i)
        out.insert(out.end(), inWord.begin(), inWord.end());
    return out;
}

// Letters from q on name the reference longs, capitals the reference bytes, and a number r behind
// a letter means r + 1 times in all. So 256 zero bytes are 64 longs, "q63", while 255 of them are
// one byte written 255 times, "A254".
INSTANTIATE_TEST_SUITE_P(
    Table, BinarySectionCodes,
    ::testing::Values(
        // Words of four equal bytes are no reference longs: zero words match the unfilled entry 0.
        CodeCase{"ZeroWords256", std::vector<std::uint8_t>(256, 0), "q63"},
        // Not a multiple of 4: the run is a reference byte with a repeat count.
        CodeCase{"ZeroBytes255", std::vector<std::uint8_t>(255, 0), "A254"},
        CodeCase{"FrequentWord", repeatedWord({1, 2, 3, 4}, 5), "q4"},
        // The word found most often ranks first; on equal counts the one met first.
        CodeCase{"TwoWords",
                 [] {
                     // The word met first occurs once and the second one twice, so the second
                     // takes rank 0 and letter q. In data order that gives r for 9 8 7 6, then q1
                     // for the pair.
                     auto v = repeatedWord({9, 8, 7, 6}, 1);
                     auto w = repeatedWord({1, 2, 3, 4}, 2);
                     v.insert(v.end(), w.begin(), w.end());
                     return v;
                 }(),
                 "rq1"},
        // Length 7: the word is listed but never used in the data; the bytes it carries rank lower.
        CodeCase{"OddLength", {1, 2, 3, 4, 1, 2, 3}, "ABCEABC"}, CodeCase{"Empty", {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BinarySection, BlanksAnywhereChangeNothing) {
    std::vector<std::uint8_t> bytes = repeatedWord({1, 2, 3, 4}, 30);
    bytes.push_back(200);
    bytes.insert(bytes.end(), 40, 17);
    // Pads to a multiple of 4, so that words can be used: 120 + 1 + 40 is 161, and three more
    // bytes make 164. The outer % 4 adds nothing when the size already fits.
    bytes.resize(bytes.size() + (4 - bytes.size() % 4) % 4, 3);
    const std::string text = encode(bytes);
    std::string spread;
    for (std::size_t i = 0; i < text.size(); ++i) {
        spread += text[i];
        // Blanks land inside reference longs, repeat counts and the checksum as well, so the
        // decoder has to skip them between any two characters.
        if (text[i] != '\n')
            spread += i % 3 == 0 ? " \t" : (i % 5 == 0 ? "\r\n" : "");
    }
    bool ok = false;
    EXPECT_EQ(decode(spread, int(bytes.size()), &ok), bytes);
    EXPECT_TRUE(ok);
}

TEST(BinarySection, ChangedLetterFailsTheChecksum) {
    const std::string text = encode(bytesOf("abcdefgh"));
    std::string changed = text;
    // Z is itself a valid code, the last reference byte, and it yields fewer bytes than a word
    // would. The text therefore still parses, and the checksum is what gives the change away.
    changed[changed.find('!') + 1] = 'Z';
    LogCapture log;
    // Starts as true so that the false expected below must come from the decoder.
    bool ok = true;
    decode(changed, 8, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("Checksum mismatch"));
}

TEST(BinarySection, NullDestinationChecksLikeADestination) {
    const std::string good = encode(bytesOf("hello, world"));
    std::string bad = good;
    // Flipping the lowest bit turns a digit into its neighbour, such as 4 into 5, so the checksum
    // stays a readable number but a wrong one.
    bad[bad.find('=') + 1] ^= 1;
    for (const std::string &text : {good, bad}) {
        std::vector<std::uint8_t> out(12);
        int producedWith = 0, producedWithout = 0;
        const bool with = decodeBinarySection(out.data(), text.c_str(), 12, &producedWith);
        // Without a destination the decoder still has to walk the codes and count, so a caller can
        // check a section before it has memory for it. Result and count must agree for the good
        // and the bad text.
        const bool without = decodeBinarySection(nullptr, text.c_str(), 12, &producedWithout);
        EXPECT_EQ(with, without);
        EXPECT_EQ(producedWith, producedWithout);
    }
}

TEST(BinarySection, TextBeforeTheStartMarkIsSkipped) {
    // The digits in front must count neither as a repeat count nor towards the checksum, which
    // starts at "?".
    const std::string text = "1234\n" + encode(bytesOf("xyz"));
    EXPECT_EQ(decode(text, 3), bytesOf("xyz"));
}

TEST(BinarySection, HugeRepeatCountStopsAtTheMaximum) {
    // 16 nines: produced r + 1 times would take forever; production stops at the maximum.
    const std::string text = withChecksum(plainHeader() + "B9999999999999999");
    bool ok = false;
    EXPECT_EQ(decode(text, 1000, &ok), std::vector<std::uint8_t>(1000, 1));
    EXPECT_TRUE(ok);
}

TEST(BinarySection, LastLongMayReachBeyondTheMaximum) {
    std::string header = plainHeader();
    header.replace(1, 8, "abacadae"); // reference long 0 = bytes 1, 2, 3, 4
    // q stands for four bytes but there is room for two, so the long is cut off and the decode
    // still succeeds.
    const std::string text = withChecksum(header + "q");
    bool ok = false;
    EXPECT_EQ(decode(text, 2, &ok), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE(ok);
}

struct MalformedCase {
    const char *name;
    std::string text;
    const char *message;
};

void PrintTo(const MalformedCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class BinarySectionMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(BinarySectionMalformed, FailsWithItsMessage) {
    LogCapture log;
    bool ok = true;
    decode(GetParam().text, 4, &ok);
    EXPECT_FALSE(ok);
    // An empty message means that the case is judged by its result alone.
    if (*GetParam().message) {
        EXPECT_TRUE(log.contains(GetParam().message));
    }
}

// The maximum is 4 bytes here. In "A3B" the code A3 fills all four, so B is one code too many and
// an error, unlike a single code that runs past the end. In "aZ" the small a opens a byte written
// as two letters, and Z cannot be its second half. ElevenLongs and TwentySevenBytes put one extra
// entry in front of a full header.
INSTANTIATE_TEST_SUITE_P(
    Table, BinarySectionMalformed,
    ::testing::Values(
        MalformedCase{"NoStart", "aaaa=12", ""}, MalformedCase{"NoChecksum", plainHeader() + "A", ""},
        MalformedCase{"BeyondMaximum", withChecksum(plainHeader() + "A3B"), "bytesExpanded > maxBytes"},
        MalformedCase{"CountWithoutCode", withChecksum(plainHeader() + "12"), "Number identifier omitted"},
        MalformedCase{"HalfByte", withChecksum(plainHeader() + "aZ"), "HEX parse awaited a-p"},
        MalformedCase{"SecondStart", withChecksum(plainHeader() + "A?"), "We've read '?'"},
        MalformedCase{"ElevenLongs", withChecksum("?aaaaaaaa:" + plainHeader().substr(1)),
                      "more than 10 reference longs!"},
        MalformedCase{"TwentySevenBytes", withChecksum("?aa:" + plainHeader().substr(1)),
                      "more than 26 reference bytes!"},
        MalformedCase{"NoHeaderEnd", withChecksum("?aaaaaaaa:ab:ac"), "reached EOF too early!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BinarySection, RandomBlocksRoundTrip) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        const int length = int(rng() % 5001);
        std::vector<std::uint8_t> bytes(length);
        // Runs, repeated words and noise, so every kind of code appears.
        const std::uint8_t words[3][4] = {{1, 2, 3, 4}, {0, 0, 128, 63}, {9, 9, 9, 8}};
        for (int m = 0; m < length;) {
            const int kind = int(rng() % 3);
            // Spans are 1 to 40 bytes long and cut to what is left, so the inner loop stays inside
            // the block.
            const int span = std::min(length - m, int(rng() % 40) + 1);
            // The word byte is picked by the position in the whole block, not in the span, so
            // repeated words stay on the 4-byte grid even when a span starts in the middle of one.
            for (int i = 0; i < span; ++i, ++m)
                bytes[m] = kind == 0   ? std::uint8_t(rng())
                           : kind == 1 ? std::uint8_t(span)
                                       : words[span % 3][m % 4];
        }
        const std::string text = encode(bytes);
        bool ok = false;
        ASSERT_EQ(decode(text, length, &ok), bytes) << "length " << length;
        ASSERT_TRUE(ok);
        // Holds the encoder to its alphabet: a stray character could be taken for a mark of the
        // surrounding text.
        ASSERT_EQ(
            text.find_first_not_of("?:!=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n"),
            std::string::npos);
    }
}

} // namespace

} // namespace ambinarysectiontest
