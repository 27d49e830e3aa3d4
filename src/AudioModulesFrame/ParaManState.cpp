// The parameter manager's state calls: the preset text of this instance and its snapshots.

#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetText.h"

const char *AM_ParaMan::getState(int *outSize, const char *) {
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void AM_ParaMan::setState(const char *, int, int) {}

const uint8_t *AM_ParaMan::getParamSnapshot(int *outSize) {
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void AM_ParaMan::setParamSnapshot(const uint8_t *, int) {}
