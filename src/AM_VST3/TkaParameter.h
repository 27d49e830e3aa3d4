#pragma once
// A host parameter made from one engine parameter descriptor. Its id is the published id for an
// automatable parameter, else the engine index + 100000; integer and list parameters step once per
// whole number, meters are read-only; the unit is the module's (module index + 1). Plain and
// normalised values convert with the engine's one pair (AM_HostParameters), the one the processor
// uses, so both halves turn a normalised value into the same plain value.

#include <memory>

#include "AM_VST3/abi/Vst3EditController.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

class AM_HostParameters;

class TkaParameter : public vst3::Parameter {
  public:
    static constexpr uint32_t kInternalIdBase = 100000;
    static constexpr uint32_t kFirstControllerId = 200000;

    explicit TkaParameter(const ParamInfo &inDescriptor);

    // The host id the descriptor is published under.
    static vst3::ParamID hostIdOf(const ParamInfo &inDescriptor);
    // The parameter for a host id below 200000: below 100000 by published id, else by engine index
    // id - 100000. Null without the engine's parameters, for other ids and for ids the engine does
    // not know.
    static std::unique_ptr<TkaParameter> createParameterFromHostId(AM_HostParameters *inParameters,
                                                                   vst3::ParamID inId);
    // The descriptor a host id addresses, or null (the same rule, without building anything).
    static ParamInfo *descriptorForHostId(AM_HostParameters &inParameters, vst3::ParamID inId);

    const ParamInfo &descriptor() const { return myDescriptor; }
    // The engine index of the parameter.
    int32_t index() const { return myDescriptor.id; }

    vst3::ParamValue toPlain(vst3::ParamValue inNormalized) const override;
    vst3::ParamValue toNormalized(vst3::ParamValue inPlain) const override;
    bool isAutomatable() const { return (myInfo.flags & vst3::ParameterInfo::kCanAutomate) != 0; }

  private:
    static vst3::ParameterInfo describe(const ParamInfo &inDescriptor);

    ParamInfo myDescriptor;
};
