// The edition table as outside code reads it (the plug-in's getPlugName).
#include "AudioModulesFrame/records/AM_Editions.h"

#include "foundation/AM_STD.h"

const char *editionName(int inIndex) {
    AM_STD::debugLog("getPlugName %d", inIndex);
    // Outside code calls this: an index past the five editions has no name.
    if (inIndex < 0 || inIndex >= kEditionCount)
        return nullptr;
    return kEditionTable[inIndex].name;
}
