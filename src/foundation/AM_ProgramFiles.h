#pragma once
// Plug-in program files that reach the product from outside: VST 2 program files (".fxp") and
// VST 3 preset files (".vstpreset"), read from the published layouts. Every offset and size is
// checked against the bytes at hand before anything of a file is used; the functions only look
// at bytes and never allocate.
#include <cstdint>

// The public fxProgram header of a VST program file: every number big-endian. An opaque program
// ('FPCh') keeps its chunk right behind the 60 header bytes.
struct AM_FxProgramHeader {
    uint8_t chunkMagic[4]; // 'CcnK'
    uint8_t byteSize[4];   // bytes after this field
    uint8_t fxMagic[4];    // 'FPCh' for a chunk program ('FxCk' lists parameter values)
    uint8_t version[4];
    uint8_t fxID[4];
    uint8_t fxVersion[4];
    uint8_t numParams[4];
    char prgName[28];
    uint8_t chunkSize[4];
};
static_assert(sizeof(AM_FxProgramHeader) == 60, "the fxProgram header is 60 bytes");

enum class AM_FxpCheck {
    kChunk,        // a chunk program whose chunk lies inside the file
    kTooShort,     // 60 bytes or less
    kNotFxFile,    // no 'CcnK'
    kNotChunk,     // not 'FPCh' (a parameter list or a bank)
    kBadChunkSize, // chunk size 0, negative or beyond the file's end
};
// Checks a program file before anything of it is applied; outChunkSize is the chunk's length.
AM_FxpCheck checkFxProgram(const char *inData, int64_t inSize, int32_t &outChunkSize);

// One chunk of a VST 3 preset file: where its bytes lie in the file.
struct AM_VstPresetChunk {
    bool present = false;
    int64_t offset = 0;
    int64_t size = 0;
};

// What a VST 3 preset file holds: a 48-byte header ("VST3", a little-endian int32 version, a
// 32-character class id, the little-endian int64 offset of the chunk list), the chunks, then the
// list ("List", an int32 count, entries of a 4-character id, an int64 offset and an int64 size).
struct AM_VstPresetFile {
    static constexpr int64_t kHeaderSize = 48;
    static constexpr int64_t kEntrySize = 20;
    char classId[33] = {};
    AM_VstPresetChunk component;  // "Comp": the processor's state
    AM_VstPresetChunk controller; // "Cont": the editor controller's state
};

enum class AM_VstPresetCheck {
    kOk,
    kTooShort,      // shorter than the header
    kNotPresetFile, // no "VST3"
    kBadList,       // the list's offset, magic or count lies outside the file
    kBadChunk,      // an entry's offset or size lies outside the file
    kNoComponent,   // no "Comp" chunk
};
// Reads the header and the chunk list. The class id is not compared with anything: what the
// component state holds is checked by whoever loads it.
AM_VstPresetCheck readVstPresetFile(const char *inData, int64_t inSize, AM_VstPresetFile &outFile);

// The plug-in's own state inside a component state: behind a VST 2 wrapper header of 176 bytes
// ("VstW", then a bank with 'CcnK' at 16 and 'FBCh' at 24) or behind the state's 4-byte length.
// False when the bytes are too few or the wrapper's marks are missing.
bool findComponentStateText(const char *inData, int64_t inSize, int64_t &outOffset, int64_t &outLength);
