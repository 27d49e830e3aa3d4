/*
 * Packs and unpacks two binary forms used by presets: blocks of chunks found by number, and
 * snapshots of small records. appendBinaryChunk grows a block at its end, and readBinaryChunks
 * walks it from the start, since a chunk's position follows only from the sizes before it. Chunks
 * of the other byte order are recognised by their magic and converted when they are asked for.
 * AM_SnapshotWriter gathers its records in one buffer through addRecord until finish closes that
 * buffer and gives it away.
 */
#include "AudioModulesFrame/presets/AM_BinaryChunks.h"

#include <cstring>

#include "foundation/AM_STD.h"

namespace {

// Copies the bytes because a header can start at an unaligned address: the data before it may have
// any length.
std::uint32_t loadWord(const std::uint8_t *inBytes) {
    std::uint32_t word;
    std::memcpy(&word, inBytes, 4);
    return word;
}

void swapWordInPlace(std::uint8_t *ioBytes) {
    std::swap(ioBytes[0], ioBytes[3]);
    std::swap(ioBytes[1], ioBytes[2]);
}

void appendWord(std::vector<std::uint8_t> &ioBlock, const void *inWord) {
    const auto *bytes = static_cast<const std::uint8_t *>(inWord);
    ioBlock.insert(ioBlock.end(), bytes, bytes + 4);
}

// The data size of the chunk at inHeader, read in the chunk's own byte order; -1 when no chunk.
std::int64_t chunkSize(const std::uint8_t *inHeader, bool &outForeign) {
    const std::uint32_t magic = loadWord(inHeader);
    if (magic != kChunkMagic && magic != kChunkMagicSwapped)
        return -1;
    outForeign = magic == kChunkMagicSwapped;
    std::uint8_t sizeBytes[4];
    // The size is swapped in a local copy, so looking at a chunk leaves the block as it was.
    std::memcpy(sizeBytes, inHeader + 4, 4);
    if (outForeign)
        swapWordInPlace(sizeBytes);
    std::int32_t size;
    std::memcpy(&size, sizeBytes, 4);
    return size;
}

} // namespace

void appendBinaryChunk(std::vector<std::uint8_t> &ioBlock, const ParamInfo &inInfo, const void *inData) {
    const std::uint32_t magic = kChunkMagic;
    const std::int32_t size = inInfo.maxValue > 0 ? std::int32_t(inInfo.maxValue) : 0;
    appendWord(ioBlock, &magic);
    appendWord(ioBlock, &size);
    appendWord(ioBlock, &inInfo.minValue);
    appendWord(ioBlock, &inInfo.defaultValue);
    if (inData) {
        const auto *bytes = static_cast<const std::uint8_t *>(inData);
        ioBlock.insert(ioBlock.end(), bytes, bytes + size);
    } else {
        ioBlock.insert(ioBlock.end(), std::size_t(size), 0);
    }
}

std::uint8_t *readBinaryChunks(std::uint8_t *ioBlock, std::size_t inBlockSize, int inChunk, int *outSize,
                               bool inText) {
    *outSize = 0;
    if (!ioBlock) {
        AM_STD::debugLog("Binary Chunks are NULL!\n");
        return nullptr;
    }
    if (inChunk < 0) {
        AM_STD::debugLog("FOUND INVALID BINARY CHUNK #%d\n", inChunk);
        return nullptr;
    }
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        bool foreign = false;
        const std::int64_t size =
            inBlockSize - pos >= std::size_t(kChunkHeaderSize) ? chunkSize(ioBlock + pos, foreign) : -1;
        // A size of -1 stands for a wrong magic or a header cut short. The subtraction cannot
        // wrap, because a size of 0 or more means that at least 16 bytes remained at pos.
        if (size < 0 || std::uint64_t(size) > inBlockSize - pos - kChunkHeaderSize) {
            AM_STD::debugLog("FOUND INVALID BINARY CHUNK #%d\n", i);
            return nullptr;
        }
        std::uint8_t *data = ioBlock + pos + kChunkHeaderSize;
        if (i == inChunk) {
            // Only the chunk handed out is swapped, with its own text flag; chunks merely walked
            // over keep their order and are read swapped again next time.
            if (foreign) {
                // The magic is swapped along with the rest, so the next read takes the chunk as
                // native and does not swap it back.
                for (int w = 0; w < 4; ++w)
                    swapWordInPlace(ioBlock + pos + 4 * w);
                if (!inText)
                    for (std::int64_t w = 0; w + 4 <= size; w += 4)
                        swapWordInPlace(data + w);
            }
            *outSize = int(size);
            return data;
        }
        pos += kChunkHeaderSize + std::size_t(size);
    }
}

void AM_SnapshotWriter::addValue(std::uint16_t inId, float inValue) {
    addRecord(inId, &inValue, 4);
}

void AM_SnapshotWriter::addData(std::uint16_t inId, const void *inData, std::uint16_t inSize) {
    addRecord(inId, inData, inSize);
}

void AM_SnapshotWriter::addVersion(std::uint32_t inVersion) {
    addRecord(kSnapshotVersionId, &inVersion, 4);
}

void AM_SnapshotWriter::addRecord(std::uint16_t inId, const void *inData, std::uint16_t inSize) {
    // Size and id go low byte first on every machine, as walkSnapshot reads them. inSize must not
    // be 0, because a size of 0 is the end mark.
    const std::uint8_t head[4] = {std::uint8_t(inSize), std::uint8_t(inSize >> 8), std::uint8_t(inId),
                                  std::uint8_t(inId >> 8)};
    myBytes.insert(myBytes.end(), head, head + 4);
    const auto *bytes = static_cast<const std::uint8_t *>(inData);
    if (bytes)
        myBytes.insert(myBytes.end(), bytes, bytes + inSize);
    else
        myBytes.insert(myBytes.end(), inSize, 0);
    // Pads to the next multiple of 4: 5 data bytes get 3 zeros, 8 get none. The size field keeps
    // the unpadded 5.
    myBytes.insert(myBytes.end(), (4 - inSize % 4) % 4, 0);
}

std::vector<std::uint8_t> AM_SnapshotWriter::finish() {
    myBytes.insert(myBytes.end(), 4, 0);
    // Moving the buffer out leaves the writer empty.
    return std::move(myBytes);
}
