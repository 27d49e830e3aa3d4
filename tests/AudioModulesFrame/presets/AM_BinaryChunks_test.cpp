/*
 * Checks two byte formats that carry parameter data: blocks of binary chunks and parameter
 * snapshots. appendBinaryChunk adds a 16-byte header and the data to a block, and readBinaryChunks
 * walks from the first chunk to the requested one by the stored sizes, converting chunks of the
 * other byte order in place. Blocks are therefore passed as writable memory, and a repeated read
 * must not convert again. Snapshots are written record by record, closed by finish(), and visited
 * with walkSnapshot, which reports whether it reached a proper end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/presets/AM_BinaryChunks.h"
#include "support/LogCapture.h"

namespace {

// maxValue carries the data size in bytes, while the minimum and default travel unchanged in the
// chunk header. The defaults 1.5 and -2 are nonzero and distinct, so swapped or missing fields
// show.
ParamInfo blobInfo(int inSize, float inMin = 1.5f, float inDefault = -2.0f) {
    ParamInfo info{};
    info.type = k_complex;
    info.maxValue = float(inSize);
    info.minValue = inMin;
    info.defaultValue = inDefault;
    return info;
}

// A chunk as a machine of the other byte order writes it, built byte by byte.
std::vector<std::uint8_t> bigEndianChunk(const std::vector<std::uint8_t> &inData) {
    std::vector<std::uint8_t> chunk = {'A', 'M', 'b', 'c'};
    const std::uint32_t size = std::uint32_t(inData.size());
    // Pushes the highest byte first: a size of 7 becomes 0, 0, 0, 7. The eight zero bytes after it
    // stand in for the minimum and default.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(std::uint8_t(size >> shift));
    chunk.insert(chunk.end(), 8, 0);
    chunk.insert(chunk.end(), inData.begin(), inData.end());
    return chunk;
}

TEST(BinaryChunks, HeaderCarriesMagicSizeAndRawRange) {
    std::vector<std::uint8_t> block;
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    appendBinaryChunk(block, blobInfo(5), data);
    // Magic, size, minimum and default take 4 bytes each, and the 5 data bytes follow without
    // padding.
    ASSERT_EQ(block.size(), 16u + 5u);
    // Little-endian machine: the magic 0x414D6263 reads "cbMA" in memory.
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "cbMA");
    float min, def;
    std::memcpy(&min, block.data() + 8, 4);
    std::memcpy(&def, block.data() + 12, 4);
    EXPECT_EQ(min, 1.5f);
    EXPECT_EQ(def, -2.0f);
    int size = 0;
    const std::uint8_t *got = readBinaryChunks(block.data(), block.size(), 0, &size, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + size), std::vector<std::uint8_t>(data, data + 5));
}

// Chunks are found by position, so leaving one out for missing data would shift the later ones to
// the wrong parameter. Here the null chunk keeps number 0 and the sevens stay number 1.
TEST(BinaryChunks, MissingDataStillKeepsTheNumbering) {
    std::vector<std::uint8_t> block;
    appendBinaryChunk(block, blobInfo(8), nullptr);
    const std::uint8_t data[4] = {7, 7, 7, 7};
    appendBinaryChunk(block, blobInfo(4), data);
    int size = 0;
    const std::uint8_t *got = readBinaryChunks(block.data(), block.size(), 1, &size, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(got[0], 7);
}

// The last argument marks the data as text: the header is converted but the characters keep their
// order.
TEST(BinaryChunks, ForeignTextChunkKeepsItsCharacters) {
    const std::vector<std::uint8_t> text = {'K', 'e', 's', 't', 'r', 'e', 'l'};
    std::vector<std::uint8_t> block = bigEndianChunk(text);
    int size = 0;
    const std::uint8_t *got = readBinaryChunks(block.data(), block.size(), 0, &size, true);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + size), text);
    // Swapped once: the chunk now reads natively.
    std::uint32_t magic;
    std::memcpy(&magic, block.data(), 4);
    EXPECT_EQ(magic, kChunkMagic);
    // The same pointer and the same text come back, because the magic is now native and no second
    // conversion takes place.
    EXPECT_EQ(readBinaryChunks(block.data(), block.size(), 0, &size, true), got);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + size), text);
}

// Read as an array, each 4-byte word is reversed: 3F 80 00 00 becomes the float 1 and 00 00 00 02
// the integer 2. The size 10 leaves 10 mod 4 = 2 bytes that form no word.
TEST(BinaryChunks, ForeignArrayChunkSwapsEveryWholeWord) {
    std::vector<std::uint8_t> block = bigEndianChunk({0x3F, 0x80, 0, 0, 0, 0, 0, 2, 9, 8});
    int size = 0;
    const std::uint8_t *got = readBinaryChunks(block.data(), block.size(), 0, &size, false);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(size, 10);
    float one;
    std::int32_t two;
    std::memcpy(&one, got, 4);
    std::memcpy(&two, got + 4, 4);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(two, 2);
    EXPECT_EQ(got[8], 9); // the last size mod 4 bytes stay
    EXPECT_EQ(got[9], 8);
}

// The text flag describes only the requested chunk. While stepping over chunk 0 the reader cannot
// know its kind, so it must leave the data alone; swapping it as an array would turn "abcd" into
// "dcba".
TEST(BinaryChunks, WalkingOverAForeignTextChunkLeavesItUnchanged) {
    std::vector<std::uint8_t> block = bigEndianChunk({'a', 'b', 'c', 'd'});
    const std::vector<std::uint8_t> second = bigEndianChunk({0, 0, 0, 5});
    block.insert(block.end(), second.begin(), second.end());
    int size = 0;
    const std::uint8_t *got = readBinaryChunks(block.data(), block.size(), 1, &size, false);
    ASSERT_NE(got, nullptr);
    std::int32_t five;
    std::memcpy(&five, got, 4);
    EXPECT_EQ(five, 5);
    got = readBinaryChunks(block.data(), block.size(), 0, &size, true);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, got + size), "abcd");
}

struct BadBlockCase {
    const char *name;
    std::vector<std::uint8_t> block;
    int chunk;
    const char *message;
};
// GoogleTest finds this through the type's namespace and prints the case name in failures instead
// of the raw bytes.
void PrintTo(const BadBlockCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

std::vector<std::uint8_t> threeChunks() {
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 3; ++i)
        appendBinaryChunk(block, blobInfo(6), nullptr);
    return block;
}

// Overwrites the size field of the first chunk, which sits right behind the 4-byte magic.
std::vector<std::uint8_t> withSize(std::int32_t inSize) {
    std::vector<std::uint8_t> block = threeChunks();
    std::memcpy(block.data() + 4, &inSize, 4);
    return block;
}

class BinaryChunksInvalid : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BinaryChunksInvalid, GivesNullWithItsMessage) {
    const BadBlockCase &c = GetParam();
    // Copied because the reader may modify the block, while the test parameter is const.
    std::vector<std::uint8_t> block = c.block;
    LogCapture log;
    // Starts at -1 so that the 0 checked below proves the reader wrote the size on failure.
    int size = -1;
    EXPECT_EQ(readBinaryChunks(block.data(), block.size(), c.chunk, &size, false), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(log.contains(c.message));
}

// Three chunks are numbered 0 to 2, so 3 is the first invalid one. In NegativeSize chunk 1 is
// requested, but the message names #0, where the walk fails: 16 - 20 would step 4 bytes backwards.
// ShortHeader has the right magic but only 5 of the 16 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryChunksInvalid,
    ::testing::Values(BadBlockCase{"PastTheEnd", threeChunks(), 3, "FOUND INVALID BINARY CHUNK #3"},
                      BadBlockCase{"NegativeNumber", threeChunks(), -1, "FOUND INVALID BINARY CHUNK"},
                      BadBlockCase{"NegativeSize", withSize(-20), 1, "FOUND INVALID BINARY CHUNK #0"},
                      BadBlockCase{"SizeBeyondBlock", withSize(1 << 30), 0, "FOUND INVALID BINARY CHUNK #0"},
                      BadBlockCase{"NotAChunk", std::vector<std::uint8_t>(40, 'x'), 0,
                                   "FOUND INVALID BINARY CHUNK #0"},
                      BadBlockCase{"ShortHeader", std::vector<std::uint8_t>{'c', 'b', 'M', 'A', 0}, 0,
                                   "FOUND INVALID BINARY CHUNK #0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BinaryChunks, NullBlockIsReported) {
    LogCapture log;
    int size = 1;
    EXPECT_EQ(readBinaryChunks(nullptr, 0, 0, &size, false), nullptr);
    EXPECT_TRUE(log.contains("Binary Chunks are NULL!"));
}

// A record is 4 bytes of header plus its data rounded up to 4, so version, odd data and value take
// 8 bytes each and the end mark 4. The walk reports the real size 3, not the padded one, and shows
// the version as id 0xFFFF.
TEST(ParamSnapshot, RecordsArePaddedToFourAndEndWithSizeZero) {
    AM_SnapshotWriter writer;
    writer.addVersion(0x20600);
    const std::uint8_t odd[3] = {1, 2, 3};
    writer.addData(7, odd, 3);
    writer.addValue(9, 0.25f);
    const std::vector<std::uint8_t> snapshot = writer.finish();
    EXPECT_EQ(snapshot.size(), 8u + 8u + 8u + 4u);
    std::vector<std::pair<int, int>> seen;
    EXPECT_TRUE(walkSnapshot(snapshot.data(), snapshot.size(), [&](const AM_SnapshotRecord &r) {
        seen.emplace_back(r.id, r.size);
        if (r.id == 9) {
            float v;
            std::memcpy(&v, r.data, 4);
            EXPECT_EQ(v, 0.25f);
        }
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0xFFFF, 4}, {7, 3}, {9, 4}}));
}

TEST(ParamSnapshot, TruncatedSnapshotStopsInsideItsBytes) {
    AM_SnapshotWriter writer;
    writer.addValue(1, 1.0f);
    writer.addValue(2, 2.0f);
    const std::vector<std::uint8_t> snapshot = writer.finish();
    int visited = 0;
    // Of the 20 bytes written, 13 cover the first record, the second header and one data byte. The
    // incomplete record must not reach the callback, so one visit is counted and the result is
    // false.
    EXPECT_FALSE(walkSnapshot(snapshot.data(), 13, [&](const AM_SnapshotRecord &) { ++visited; }));
    EXPECT_EQ(visited, 1);
}

} // namespace
