#pragma once
// The parameter manager's own value fields and its queue entries, shared by its source files.

#include "AudioModulesFrame/params/AM_ParaMan.h"

#include <atomic>
#include <memory>
#include <vector>

// Values of the manager's own parameters that live with the manager (the others live in the
// render context or the audio manager). Text buffers keep one zero byte behind their size.
struct AM_ParaMan::OwnFields {
    float axes[kMaxXYAxes] = {};
    std::vector<XYRecord> xy;
    int32_t selectModule = 0;
    int32_t patchFormat = 0;
    int32_t patchCompression = 0;
    int32_t patchNamed = 0;
    char patchFolder[256 + 1] = {};
    char patchFile[64 + 1] = {};
    char guiFile[64 + 1] = {};
    int32_t guiScale = 0;
    float led = 0.0f;
    int32_t page = 0;
    int32_t midiLearn = 0;
    int32_t midiType = 0;
    int32_t midiCommand[2] = {}; // parameter index, command (1 learn, 0 forget)
    int32_t pagesOn = 0;
    uint8_t levels[16] = {};
    std::unique_ptr<char[]> meta[kMetaTexts];
    int metaSize[kMetaTexts] = {};
};

// A change queued by another thread for the audio thread: the latest value per parameter.
struct AM_ParaMan::PendingChange {
    static constexpr uint32_t kPending = 0x1;
    static constexpr uint32_t kImmediate = 0x2;
    // Every set counts up above the two flags, so the audio thread can tell a newer set from the
    // one it applied.
    static constexpr uint32_t kCountStep = 0x4;
    static constexpr uint32_t kMarks = kPending | kImmediate;
    std::atomic<float> value{0.0f};
    std::atomic<float> rate{0.0f};
    std::atomic<uint32_t> flags{0};
};
