#pragma once
// What the parameter manager derives from the modulation-source table in one walk: the bipolar
// masks, the restricted list, the kind and marked defaults, offsets and widths. Test benches run
// the same walk, so their render contexts carry the same lists as the engine's.

#include <cstdint>

#include "AudioModulesFrame/records/AM_ModuleInfo.h"

struct AM_RenderContext;

struct AM_ModSourceScan {
    uint32_t bipolar[2] = {};  // sources 0..22 at bit n of [0], 23 and up at bit n - 23 of [1]
    int restrictedCount = 0;   // entries written to the restricted list
    int restrictedDefault = 0; // position of the first restricted source marked 0x100000
    int markedDefault = 0;     // the first source marked 0x800000
    int firstOfKind[16] = {};  // by kind number (flag bits 16-19); 0 when none
};

// Walks inCount sources (entry 0 is "none") in order. outRestricted receives the full-list number
// of each restricted source (room for inCount entries); outOffsets and outWidths, when given, the
// running sum of the widths before each source and its width.
AM_ModSourceScan scanModSources(const ModSourceInfo *inSources, int inCount, int32_t *outRestricted,
                                int32_t *outOffsets = nullptr, int32_t *outWidths = nullptr);

// Hands the restricted list (owned by the caller, kept alive while the context is used) and the
// bipolar masks to the render context.
void publishModSources(AM_RenderContext &ioContext, const AM_ModSourceScan &inScan, int32_t *inRestricted);

struct ParamInfo;
class AM_AudioObject;

// The range and default of a selector row (flag 0x10) over inSourceCount sources: 0 .. count - 1,
// or only the sources before its module's own outputs for a per-voice module with outputs of its
// own; the first source of its kind; for a restricted selector (0x400000) the restricted range and,
// with 0x100000, the restricted default; with 0x800000 the first marked source.
void fillModSourceSelector(ParamInfo &ioInfo, const AM_ModSourceScan &inScan, int inSourceCount,
                           AM_AudioObject *inModule);

// Where the in-use bit of modulation source n (1-based, as isSourceInUse counts) lies in the
// context's masks: the mask word and the bit; a null word and bit 0 without a context or for a
// number outside the masks.
struct SourceUseBit {
    uint32_t *mask;
    uint32_t bit;
};
SourceUseBit sourceUseBit(AM_RenderContext *inContext, int inSource);
