/*
 * Validates preset and state bytes held in memory and reports where the payload lies as offsets
 * and sizes, leaving the payload itself in the caller's buffer. Each entry point resets its
 * outputs, then checks the length before any magic and the magic before any stored number, so that
 * order keeps reads inside the buffer. The helpers at the top are shared by all three.
 */
#include "foundation/AM_ProgramFiles.h"

#include <cstring>

namespace {

constexpr int64_t kWrapperHeaderSize = 176;
constexpr int64_t kWrapperBankMagicAt = 16;
constexpr int64_t kWrapperBankKindAt = 24;
constexpr int64_t kStateLengthWord = 4;

uint32_t readBigEndian(const uint8_t *inBytes) {
    return uint32_t(inBytes[0]) << 24 | uint32_t(inBytes[1]) << 16 | uint32_t(inBytes[2]) << 8 | inBytes[3];
}

// Walks from the last byte down so byte 0 ends up lowest: 34 12 gives 0x1234. The uint8_t cast
// keeps a signed char from spreading its sign bit.
uint64_t readLittleEndian(const char *inBytes, int inCount) {
    uint64_t value = 0;
    for (int i = inCount - 1; i >= 0; --i)
        value = value << 8 | uint8_t(inBytes[i]);
    return value;
}

bool hasMagic(const void *inBytes, const char *inMagic) {
    return std::memcmp(inBytes, inMagic, 4) == 0;
}

// offset and size (as read, unsigned) name bytes inside [0, inTotal).
bool liesInside(uint64_t inOffset, uint64_t inSize, int64_t inTotal) {
    const uint64_t total = uint64_t(inTotal);
    // Subtracts instead of adding because offset + size could wrap. With total 100, offset 96 and
    // size 8, 8 <= 4 fails; a negative stored offset reads as a huge one and fails first.
    return inOffset <= total && inSize <= total - inOffset;
}

} // namespace

AM_FxpCheck checkFxProgram(const char *inData, int64_t inSize, int32_t &outChunkSize) {
    outChunkSize = 0;
    if (!inData || inSize <= int64_t(sizeof(AM_FxProgramHeader)))
        return AM_FxpCheck::kTooShort;
    AM_FxProgramHeader header;
    std::memcpy(&header, inData, sizeof header);
    if (!hasMagic(header.chunkMagic, "CcnK"))
        return AM_FxpCheck::kNotFxFile;
    if (!hasMagic(header.fxMagic, "FPCh"))
        return AM_FxpCheck::kNotChunk;
    const uint32_t chunkSize = readBigEndian(header.chunkSize);
    // The upper limit keeps the int32_t conversion exact. A 100-byte file allows a chunk of 1 to
    // 40 bytes; bytes after the chunk are accepted.
    if (chunkSize == 0 || chunkSize > 0x7FFFFFFF || int64_t(chunkSize) > inSize - int64_t(sizeof header))
        return AM_FxpCheck::kBadChunkSize;
    outChunkSize = int32_t(chunkSize);
    return AM_FxpCheck::kChunk;
}

AM_VstPresetCheck readVstPresetFile(const char *inData, int64_t inSize, AM_VstPresetFile &outFile) {
    outFile = AM_VstPresetFile();
    if (!inData || inSize < AM_VstPresetFile::kHeaderSize)
        return AM_VstPresetCheck::kTooShort;
    if (!hasMagic(inData, "VST3"))
        return AM_VstPresetCheck::kNotPresetFile;
    // The 33rd byte stays zero from the reset above and terminates the id.
    std::memcpy(outFile.classId, inData + 8, 32);
    const uint64_t listOffset = readLittleEndian(inData + 40, 8);
    if (!liesInside(listOffset, 8, inSize) || !hasMagic(inData + listOffset, "List"))
        return AM_VstPresetCheck::kBadList;
    const int32_t count = int32_t(readLittleEndian(inData + listOffset + 4, 4));
    if (count < 0 || !liesInside(listOffset + 8, uint64_t(count) * AM_VstPresetFile::kEntrySize, inSize))
        return AM_VstPresetCheck::kBadList;
    for (int32_t i = 0; i < count; ++i) {
        const char *entry = inData + listOffset + 8 + uint64_t(i) * AM_VstPresetFile::kEntrySize;
        const uint64_t offset = readLittleEndian(entry + 4, 8);
        const uint64_t size = readLittleEndian(entry + 12, 8);
        // Entries with other ids are checked too. Chunks found earlier stay in outFile on failure,
        // so the result must be tested first.
        if (!liesInside(offset, size, inSize))
            return AM_VstPresetCheck::kBadChunk;
        AM_VstPresetChunk *chunk = hasMagic(entry, "Comp")   ? &outFile.component
                                   : hasMagic(entry, "Cont") ? &outFile.controller
                                                             : nullptr;
        // The first of duplicate entries wins.
        if (chunk && !chunk->present)
            *chunk = {true, int64_t(offset), int64_t(size)};
    }
    return outFile.component.present ? AM_VstPresetCheck::kOk : AM_VstPresetCheck::kNoComponent;
}

bool findComponentStateText(const char *inData, int64_t inSize, int64_t &outOffset, int64_t &outLength) {
    outOffset = outLength = 0;
    if (!inData || inSize < kStateLengthWord)
        return false;
    if (hasMagic(inData, "VstW")) {
        if (inSize < kWrapperHeaderSize || !hasMagic(inData + kWrapperBankMagicAt, "CcnK") ||
            !hasMagic(inData + kWrapperBankKindAt, "FBCh"))
            return false;
        outOffset = kWrapperHeaderSize;
    } else {
        outOffset = kStateLengthWord;
    }
    // Taken from the block's size, so a 4-byte block succeeds with length 0.
    outLength = inSize - outOffset;
    return true;
}
