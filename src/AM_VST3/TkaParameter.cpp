#include "AM_VST3/TkaParameter.h"

#include <cstring>
#include <string_view>

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_STD.h"
#include "platform/TextConversion.h"

using namespace vst3;

namespace {

// A narrow descriptor text (at most inSize bytes, possibly unterminated) as UTF-16.
void copyDescriptorText(String128 outText, const char *inText, size_t inSize) {
    copyText16(outText, AM_Platform::utf8ToUtf16(std::string_view(inText, strnlen(inText, inSize))));
}

} // namespace

ParamID TkaParameter::hostIdOf(const ParamInfo &inDescriptor) {
    if (paramHasFlags(inDescriptor, ParamFlag::kAutomatable) && inDescriptor.publishedId >= 0)
        return ParamID(inDescriptor.publishedId);
    return ParamID(inDescriptor.id) + kInternalIdBase;
}

ParameterInfo TkaParameter::describe(const ParamInfo &inDescriptor) {
    ParameterInfo info{};
    info.id = hostIdOf(inDescriptor);
    copyDescriptorText(info.title, inDescriptor.longName, sizeof inDescriptor.longName);
    copyDescriptorText(info.shortTitle, inDescriptor.shortName, sizeof inDescriptor.shortName);
    const uint32_t kind = paramValueType(inDescriptor);
    if (kind == k_int)
        info.stepCount = int32_t(inDescriptor.maxValue - inDescriptor.minValue);
    if (paramHasFlags(inDescriptor, ParamFlag::kAutomatable))
        info.flags |= ParameterInfo::kCanAutomate;
    if (kind == k_meter)
        info.flags |= ParameterInfo::kIsReadOnly;
    info.unitId = inDescriptor.moduleIndex + 1;
    const float range = inDescriptor.maxValue - inDescriptor.minValue;
    info.defaultNormalizedValue =
        range == 0.0f ? 0.0 : double((inDescriptor.defaultValue - inDescriptor.minValue) / range);
    return info;
}

TkaParameter::TkaParameter(const ParamInfo &inDescriptor)
    : Parameter(describe(inDescriptor)), myDescriptor(inDescriptor) {}

ParamValue TkaParameter::toPlain(ParamValue inNormalized) const {
    const float minimum = myDescriptor.minValue, maximum = myDescriptor.maxValue;
    if (maximum == minimum)
        return minimum;
    return double(minimum + (maximum - minimum) * float(inNormalized));
}

ParamValue TkaParameter::toNormalized(ParamValue inPlain) const {
    const float minimum = myDescriptor.minValue, maximum = myDescriptor.maxValue;
    if (maximum == minimum)
        return 0.0;
    return double((float(inPlain) - minimum) / (maximum - minimum));
}

ParamInfo *TkaParameter::descriptorForHostId(AM_AudioMan &inAudioMan, ParamID inId) {
    if (inId >= kFirstControllerId)
        return nullptr;
    const bool published = inId < kInternalIdBase;
    return inAudioMan.getParameterInfo(int(published ? inId : inId - kInternalIdBase), published);
}

std::unique_ptr<TkaParameter> TkaParameter::createParameterFromHostId(AM_AudioMan *inAudioMan, ParamID inId) {
    if (!inAudioMan) {
        AM_STD::debugLog("TkaParameter::createParameterFromHostId( called with AM = NULL");
        return nullptr;
    }
    const ParamInfo *descriptor = descriptorForHostId(*inAudioMan, inId);
    return descriptor ? std::make_unique<TkaParameter>(*descriptor) : nullptr;
}
