/*
 * Turns an engine parameter descriptor into the record a VST 3 host reads, and a host id back into
 * its descriptor. describe() fills that record while the base class is being built, so it is
 * static and reads the caller's descriptor; the finished object converts values from its own copy.
 * hostIdOf() and descriptorForHostId() are the two directions of one numbering, so a change to one
 * needs the matching change in the other.
 */
#include "AM_VST3/TkaParameter.h"

#include <cstring>
#include <string_view>

#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "foundation/AM_STD.h"
#include "platform/TextConversion.h"

using vst3::copyText16;
using vst3::ParameterInfo;
using vst3::ParamID;
using vst3::ParamValue;
using vst3::String128;

namespace {

// A narrow descriptor text (at most inSize bytes, possibly unterminated) as UTF-16.
void copyDescriptorText(String128 outText, const char *inText, size_t inSize) {
    // A name that fills its whole array has no terminator, so the length search stops at the
    // array's size.
    copyText16(outText, AM_Platform::utf8ToUtf16(std::string_view(inText, strnlen(inText, inSize))));
}

} // namespace

ParamID TkaParameter::hostIdOf(const ParamInfo &inDescriptor) {
    return ParamID(AM_HostParameters::hostIdOf(inDescriptor, kInternalIdBase));
}

ParameterInfo TkaParameter::describe(const ParamInfo &inDescriptor) {
    // Zeroing the record leaves units empty and stepCount 0, which means continuous, and gives the
    // |= lines a zero to start from.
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
    // Unit 0 is the root unit, so module 0 becomes unit 1.
    info.unitId = inDescriptor.moduleIndex + 1;
    info.defaultNormalizedValue = AM_HostParameters::toNormalised(inDescriptor, inDescriptor.defaultValue);
    return info;
}

TkaParameter::TkaParameter(const ParamInfo &inDescriptor)
    : Parameter(describe(inDescriptor)), myDescriptor(inDescriptor) {}

ParamValue TkaParameter::toPlain(ParamValue inNormalized) const {
    return AM_HostParameters::toPlain(myDescriptor, inNormalized);
}

ParamValue TkaParameter::toNormalized(ParamValue inPlain) const {
    return AM_HostParameters::toNormalised(myDescriptor, inPlain);
}

ParamInfo *TkaParameter::descriptorForHostId(AM_HostParameters &inParameters, ParamID inId) {
    // Without this check 200003 would be looked up as engine index 100003.
    if (inId >= kFirstControllerId)
        return nullptr;
    // Id 7 is looked up as published id 7, id 100007 as engine index 7.
    const bool published = inId < kInternalIdBase;
    return inParameters.getParameterInfo(int(published ? inId : inId - kInternalIdBase), published);
}

std::unique_ptr<TkaParameter> TkaParameter::createParameterFromHostId(AM_HostParameters *inParameters,
                                                                      ParamID inId) {
    if (!inParameters) {
        AM_STD::debugLog("TkaParameter::createParameterFromHostId( called with AM = NULL");
        return nullptr;
    }
    const ParamInfo *descriptor = descriptorForHostId(*inParameters, inId);
    return descriptor ? std::make_unique<TkaParameter>(*descriptor) : nullptr;
}
