#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"

// Binary chunks ('AMbc'): the data of k_complex parameters, one chunk per binary parameter written
// in a preset text, packed one after the other. Header: magic, int32 size, the raw minValue and
// defaultValue of the descriptor, then size bytes of data.
constexpr std::uint32_t kChunkMagic = 0x414D6263;        // 'AMbc' in the writer's byte order
constexpr std::uint32_t kChunkMagicSwapped = 0x63624D41; // written on a machine of the other order
constexpr int kChunkHeaderSize = 16;

// Appends one chunk for inInfo: header, then inInfo.maxValue bytes of inData (zeros when inData is
// null, so the numbering of the following chunks holds).
void appendBinaryChunk(std::vector<std::uint8_t> &ioBlock, const ParamInfo &inInfo, const void *inData);

// Chunk inChunk of the block [ioBlock, ioBlock + inBlockSize): its data and size, or null with
// "FOUND INVALID BINARY CHUNK #%d" when a chunk on the way is not one or does not lie inside the
// block. A chunk of the other byte order has its header swapped in place, and its data word by word
// unless inText; swapping happens once, so the block must be the caller's own memory.
std::uint8_t *readBinaryChunks(std::uint8_t *ioBlock, std::size_t inBlockSize, int inChunk, int *outSize,
                               bool inText);

// Parameter snapshots: records {uint16 size, uint16 id, data, padding to 4}, ended by size 0.
constexpr std::uint16_t kSnapshotVersionId = 0xFFFF;
constexpr std::uint16_t kSnapshotLastParamId = 0xFFF0;

class AM_SnapshotWriter {
  public:
    void addValue(std::uint16_t inId, float inValue);
    void addData(std::uint16_t inId, const void *inData, std::uint16_t inSize);
    void addVersion(std::uint32_t inVersion);
    // Appends the end record and hands out the snapshot.
    std::vector<std::uint8_t> finish();

  private:
    void addRecord(std::uint16_t inId, const void *inData, std::uint16_t inSize);
    std::vector<std::uint8_t> myBytes;
};

struct AM_SnapshotRecord {
    std::uint16_t id;
    std::uint16_t size;
    const std::uint8_t *data;
};

// Walks the records of a snapshot of inSize bytes; stops at the end record or where a record would
// reach beyond inSize. Returns false when the snapshot ended without its end record.
template <class Visit>
bool walkSnapshot(const std::uint8_t *inSnapshot, std::size_t inSize, Visit &&inVisit) {
    std::size_t pos = 0;
    while (pos + 4 <= inSize) {
        AM_SnapshotRecord record;
        record.size = std::uint16_t(inSnapshot[pos] | inSnapshot[pos + 1] << 8);
        record.id = std::uint16_t(inSnapshot[pos + 2] | inSnapshot[pos + 3] << 8);
        if (record.size == 0)
            return true;
        const std::size_t padded = (std::size_t(record.size) + 3) & ~std::size_t(3);
        if (pos + 4 + record.size > inSize)
            return false;
        record.data = inSnapshot + pos + 4;
        inVisit(record);
        pos += 4 + padded;
    }
    return false;
}
