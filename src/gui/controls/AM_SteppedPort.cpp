/*
 * Takes a parameter's range and default into the port and rebuilds its texts; the last received
 * value stays.
 */
#include "gui/controls/AM_SteppedPort.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"

void AM_SteppedPort::takeRange(AM_View_Interface *inViewInterface, const ParamInfo &inInfo) {
    minimum = inInfo.minValue;
    maximum = inInfo.maxValue;
    defaultValue = inInfo.defaultValue;
    texts.rebuild(inViewInterface, &inInfo);
}
