#pragma once
// The host side of VST 2.4 for our tools, tests and benchmarks: loads a Linux VST 2.4 plug-in
// (any, not only ours) with dlopen (RTLD_NOW | RTLD_LOCAL), or takes an entry linked into the
// process, calls its entry, checks the magic and drives the effect. Libraries are never unloaded.
// Its callback answers version 2400, the sample rate, block size, process level and a product
// name, hands out the time info the caller sets (or none), and answers and records the editor's
// calls (automation, edits, window size, display updates; on a display update it may read the
// plug-in again).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst2/abi/Vst2Abi.h"

namespace vsthost {

class Plugin {
  public:
    // A new instance of the plug-in in inPath, or null with the reason in outError.
    static std::unique_ptr<Plugin> load(const std::string &inPath, std::string *outError = nullptr);
    using EntryFn = vst2::AEffect *(*)(vst2::HostCallback);
    // A new instance from an entry linked into this process.
    static std::unique_ptr<Plugin> fromEntry(EntryFn inEntry, std::string *outError = nullptr);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    vst2::AEffect *effect() const { return myEffect; }
    intptr_t dispatch(int32_t inOpcode, int32_t inIndex = 0, intptr_t inValue = 0, void *inPtr = nullptr,
                      float inOpt = 0.0f);
    int32_t numInputs() const { return myEffect->numInputs; }
    int32_t numOutputs() const { return myEffect->numOutputs; }
    int32_t numParams() const { return myEffect->numParams; }
    bool isSynth() const { return (myEffect->flags & vst2::EffectFlag::kIsSynth) != 0; }
    std::string effectName();

    // Open, rate, block size, resume and start, as hosts begin; stop and suspend.
    void start(double inRate, int32_t inBlock);
    void stop();

    // MIDI bytes for the next block.
    void queueMidi(int32_t inDelta, uint8_t inStatus, uint8_t inData1, uint8_t inData2 = 0);
    // One block: the queued events, then processReplacing over the given channels (the plug-in's
    // own counts; missing inputs read silence).
    void process(float *const *inInputs, float *const *outOutputs, int32_t inFrames);

    void setParameter(int32_t inIndex, float inValue) { myEffect->setParameter(myEffect, inIndex, inValue); }
    float getParameter(int32_t inIndex) { return myEffect->getParameter(myEffect, inIndex); }
    std::vector<char> getChunk(bool inPreset);
    intptr_t setChunk(const std::vector<char> &inChunk, bool inPreset);

    // The editor: its rectangle (zero before the plug-in gives one), open in a host window (an X11
    // window id), idle, close.
    struct Rect {
        int top = 0, left = 0, bottom = 0, right = 0;
    };
    Rect editorRect();
    bool openEditor(uint64_t inParentWindow);
    void idleEditor() { dispatch(vst2::Op::kEditIdle); }
    void closeEditor() { dispatch(vst2::Op::kEditClose); }
    bool hasEditor() const { return (myEffect->flags & vst2::EffectFlag::kHasEditor) != 0; }

    // The calls the plug-in made to the host that a user's edits cause, in order.
    struct HostCall {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        std::string text; // CanDo's question
    };
    std::vector<HostCall> hostCalls();
    void clearHostCalls();

    // What the callback answers.
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    int32_t processLevel = vst2::ProcessLevel::kRealtime;
    // Once named, the thread the host processes on: the process level is realtime there and user
    // everywhere else, as hosts that tell their threads apart answer. Unnamed, every thread gets
    // processLevel.
    std::atomic<std::thread::id> audioThread{};
    bool giveTime = false;
    vst2::VstTimeInfo time{};
    std::string productName = "kestrel-vsthost";
    bool canSizeWindow = true; // CanDo "sizeWindow" answers 1, else -1
    bool agreesToSize = true;  // SizeWindow answers 1, else 0
    // Whether the callback keeps the calls in hostCalls(); without, it answers them taking no lock
    // and allocating nothing, as a host's audio thread must (a program change updates the display
    // from there).
    bool recordsCalls = true;
    // Run on a display update, after it is recorded: a host reads the plug-in's values again there.
    std::function<void(Plugin &)> onUpdateDisplay;

  private:
    Plugin() = default;
    static intptr_t callback(vst2::AEffect *inEffect, int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                             void *inPtr, float inOpt);
    static std::unique_ptr<Plugin> adopt(std::unique_ptr<Plugin> ioPlugin, EntryFn inEntry,
                                         const std::string &inName, std::string *outError);
    intptr_t answer(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt);
    void record(int32_t inOpcode, int32_t inIndex, intptr_t inValue, float inOpt,
                const char *inText = nullptr);

    void *myLibrary = nullptr;
    vst2::AEffect *myEffect = nullptr;
    bool myStarted = false;
    std::vector<vst2::VstMidiEvent> myEvents;
    std::vector<vst2::VstEvent *> myEventPointers;
    std::vector<char> myEventList;
    std::mutex myCallsLock; // the plug-in may call from its audio thread too
    std::vector<HostCall> myCalls;
};

} // namespace vsthost
