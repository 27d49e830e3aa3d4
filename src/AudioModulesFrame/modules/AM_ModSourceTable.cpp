// The one walk over the modulation-source table.

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

// outRestricted is written without a null test and needs room for up to inCount indices; the other
// two arrays are optional.
AM_ModSourceScan scanModSources(const ModSourceInfo *inSources, int inCount, int32_t *outRestricted,
                                int32_t *outOffsets, int32_t *outWidths) {
    AM_ModSourceScan scan;
    bool restrictedDefaultSeen = false;
    int offset = 0;
    for (int j = 0; j < inCount; ++j) {
        const ModSourceInfo &source = inSources[j];
        const uint32_t flags = static_cast<uint32_t>(source.flags);
        // An offset is the sum of the widths before it: widths 1, 4, 1 give offsets 0, 1, 5.
        if (outOffsets)
            outOffsets[j] = offset;
        if (outWidths)
            outWidths[j] = source.one;
        offset += source.one;
        if (flags & 0x1) {
            // Indices 0 to 22 use the first word and 23 to 54 the second; later ones get no bit.
            if (j <= 22)
                scan.bipolar[0] |= 1u << j;
            else if (j - 23 < 32)
                scan.bipolar[1] |= 1u << (j - 23);
        }
        const int kind =
            static_cast<int>((flags & ParamFlag::kSourceKindMask) >> ParamFlag::kSourceKindShift);
        // Zero doubles as "none yet", so a source at index 0 does not hold the place against a
        // later one.
        if (kind != 0 && scan.firstOfKind[kind] == 0)
            scan.firstOfKind[kind] = j;
        if (flags & ParamFlag::kRestricted) {
            if ((flags & ParamFlag::kRestrictedDefault) && !restrictedDefaultSeen) {
                // This is a position in the restricted list, not a table index: with restricted
                // sources 3, 7 and 9 and the default on 7, it becomes 1.
                scan.restrictedDefault = scan.restrictedCount;
                restrictedDefaultSeen = true;
            }
            outRestricted[scan.restrictedCount++] = j;
        }
        if ((flags & ParamFlag::kFirstMarkedDefault) && scan.markedDefault == 0)
            scan.markedDefault = j;
    }
    return scan;
}

// Sources count from 1 here: 23 is bit 22 of the first word, 24 is bit 0 of the second. Others get
// a null word, which callers must test for.
SourceUseBit sourceUseBit(AM_RenderContext *inContext, int inSource) {
    if (inContext && inSource >= 1 && inSource <= 23)
        return {&inContext->sourcesInUse[0], 1u << (inSource - 1)};
    if (inContext && inSource >= 24 && inSource < 24 + 32)
        return {&inContext->sourcesInUse[1], 1u << (inSource - 24)};
    return {nullptr, 0};
}

void publishModSources(AM_RenderContext &ioContext, const AM_ModSourceScan &inScan, int32_t *inRestricted) {
    // The context keeps the pointer, so the array must outlive its use there.
    ioContext.restrictedSources = inRestricted;
    ioContext.restrictedSourceCount = inScan.restrictedCount;
    ioContext.bipolarSources[0] = inScan.bipolar[0];
    ioContext.bipolarSources[1] = inScan.bipolar[1];
}

void fillModSourceSelector(ParamInfo &ioInfo, const AM_ModSourceScan &inScan, int inSourceCount,
                           AM_AudioObject *inModule) {
    // Later steps override earlier ones, so their order sets the priority.
    ioInfo.maxValue = static_cast<float>(inSourceCount - 1);
    // A per-voice module with outputs of its own may not select them or later ones.
    if (inModule && inModule->getNumModOutputs() != 0 && inModule->getVoices() > 1)
        ioInfo.maxValue =
            static_cast<float>(static_cast<int>(inModule->getFirstModOutput() + ioInfo.minValue) - 1);
    ioInfo.minValue = 0;
    const int kind =
        static_cast<int>((ioInfo.flags & ParamFlag::kSourceKindMask) >> ParamFlag::kSourceKindShift);
    if (kind != 0 && inScan.firstOfKind[kind] != 0)
        ioInfo.defaultValue = static_cast<float>(inScan.firstOfKind[kind]);
    // A restricted selector counts positions in the restricted list, so three sources give a
    // maximum of 2.
    if (ioInfo.flags & ParamFlag::kRestricted)
        ioInfo.maxValue = static_cast<float>(inScan.restrictedCount - 1);
    if (ioInfo.flags & ParamFlag::kRestrictedDefault)
        ioInfo.defaultValue = static_cast<float>(inScan.restrictedDefault);
    if (ioInfo.flags & ParamFlag::kFirstMarkedDefault)
        ioInfo.defaultValue = static_cast<float>(inScan.markedDefault);
}
