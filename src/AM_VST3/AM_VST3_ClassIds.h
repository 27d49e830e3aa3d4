#pragma once
// The VST 3 class ids of the editions: processor and controller of each share the first two words
// and end in the edition code; the third word tells them apart. There is no VST 3 class for
// 'QXVX'.

#include "AM_VST3/abi/Vst3Abi.h"
#include "AudioModulesFrame/records/AM_Editions.h"

namespace am_vst3 {
using namespace AM_Edition;

constexpr uint32_t kClassWord0 = 0x6B2E91C4;
constexpr uint32_t kClassWord1 = 0x3F87D05B;
constexpr uint32_t kProcessorWord = 0x12345678;
constexpr uint32_t kControllerWord = 0x9C41E7A3;

constexpr vst3::Uid processorClassId(PluginId inEdition) {
    return vst3::Uid::fromWords(kClassWord0, kClassWord1, kProcessorWord, inEdition);
}
constexpr vst3::Uid controllerClassId(PluginId inEdition) {
    return vst3::Uid::fromWords(kClassWord0, kClassWord1, kControllerWord, inEdition);
}

// The editions VST 3 hosts see, in the factory's order.
constexpr PluginId kVst3Editions[] = {kKestrel2, kPipit, kKRev, kKestrelize};

} // namespace am_vst3
