/*
 * Formats a parameter value as plain text by the parameter's value type and serves as the fallback
 * of formatters with units.
 */
#include "gui/AM_ValueToStringObject.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"

#include <cmath>

AM_ValueToStringObject::AM_ValueToStringObject(AM_ViewMan *inViewMan, const char *inName)
    : AM_GuiObject(inViewMan) {
    if (inName)
        setName(inName);
}

void AM_ValueToStringObject::valueToString(const ParamInfo *inInfo, const float *inValue, char *outText,
                                           int inCapacity) const {
    if (!inInfo || !inValue || !outText || inCapacity <= 0)
        return;
    switch (paramValueType(*inInfo)) {
    case k_int: {
        // Truncation toward zero; values beyond int32 (or NaN) would be undefined to convert.
        const float value = std::isfinite(*inValue) ? std::trunc(*inValue) : 0.0f;
        // As a float, 2147483647 rounds up to 2147483648, the first value that no longer fits, so
        // the comparison must include equality. A value of -7.9 arrives here as -7, and an
        // infinity as 0, not as a limit.
        const int32_t whole = value >= 2147483647.0f    ? INT32_MAX
                              : value <= -2147483648.0f ? INT32_MIN
                                                        : static_cast<int32_t>(value);
        AM_STD::snprintv(outText, inCapacity, "%d", whole);
        break;
    }
    case k_float:
    case k_xy:
        AM_STD::snprintv(outText, inCapacity, "%.2f", *inValue);
        break;
    default:
        AM_STD::snprintv(outText, inCapacity, "unknown value");
        break;
    }
}
