#pragma once
// The edition classes VST 3 hosts create: each fixes its edition code on the generic processor,
// which names the edition's controller class.

#include "AM_VST3/AM_VST3_ClassIds.h"
#include "AM_VST3/AM_VST3_Processor.h"

template <PluginId Edition> class AM_VST3_EditionProcessor final : public AM_VST3_Processor {
  public:
    AM_VST3_EditionProcessor() : AM_VST3_Processor(Edition) {}

    // The factory's create function: a new instance as its audio-processor interface.
    static vst3::FUnknown *create() {
        return static_cast<vst3::IAudioProcessor *>(new AM_VST3_EditionProcessor);
    }
};

using AM_VST3_Processor_QXT2 = AM_VST3_EditionProcessor<AM_Edition::kKestrel2>;
using AM_VST3_Processor_QXT3 = AM_VST3_EditionProcessor<AM_Edition::kPipit>;
using AM_VST3_Processor_vrQ0 = AM_VST3_EditionProcessor<AM_Edition::kKRev>;
using AM_VST3_Processor_QXF2 = AM_VST3_EditionProcessor<AM_Edition::kKestrelize>;
