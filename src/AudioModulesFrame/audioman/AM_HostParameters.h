#pragma once
// The parameters of an instance as its hosts, the editor and the MIDI code see them: indexes and
// published ids checked, values rounded and handed to the parameter interface, the parameter set
// last, the host's callback, the changes held while the audio thread reads a host's input before
// its block, and the one conversion between plain and normalised values both plug-in formats use.
//
// The road of a host's value: host (normalised) -> toPlain -> setParameter (checked and rounded
// once, held or handed on) -> the parameter manager's setAdmittedParam -> the module's value.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "foundation/AM_ThreadMark.h"

struct ModuleInfo;
struct ParamInfo;
struct ValueNameList;
class AM_MeterListener;
class AM_ParaMan;
class AM_ParameterInterface;
struct AM_RenderContext;

// Host callback: (opcode, value, user pointer). Opcode 1: the engine changed parameter value
// itself; opcode 0: controller page value was selected.
using AM_HostCallback = int32_t (*)(int32_t inOpcode, int32_t inValue, void *inUser);

class AM_HostParameters {
  public:
    // --- plain and normalised values ----------------------------------------------------------------
    // In double over the descriptor's range, so a plain value the engine holds comes back from its
    // normalised value unchanged. A range of zero normalises to 0 and gives back its one value;
    // a plain value outside the range normalises to 0 or 1, a normalised value outside [0, 1]
    // gives the range's end; not a number stays one (the parameter manager ignores it).
    static double toNormalised(const ParamInfo &inInfo, double inPlain);
    static float toPlain(const ParamInfo &inInfo, double inNormalised);
    // The host's number of a parameter: its published id when it is automatable and published,
    // else its index + inUnpublishedBase (each format has its own base).
    static int32_t hostIdOf(const ParamInfo &inInfo, int32_t inUnpublishedBase);

    // --- set-up (the audio manager's init) ------------------------------------------------------
    void attach(AM_ParaMan *inParaMan, AM_RenderContext *inContext, const ModuleInfo *inModules,
                int inNumModules);
    AM_ParaMan *getParaMan() const { return myParaMan; }
    // Where changes go (the parameter manager unless replaced).
    void setParameterInterface(AM_ParameterInterface *inInterface) { myInterface = inInterface; }
    AM_ParameterInterface *getParameterInterface() const { return myInterface; }
    void setMeterListener(AM_MeterListener *inListener);
    AM_MeterListener *getMeterListener() const;

    // --- the host's callback ----------------------------------------------------------------------
    void setHostCallback(AM_HostCallback inCallback, void *inUser);
    bool hasHostCallback() const { return myCallback != nullptr; }
    int32_t callHost(int32_t inOpcode, int32_t inValue);

    // --- indexes and descriptors ----------------------------------------------------------------------
    // Indexes from outside are checked: an index outside the table (or a published slot outside
    // the published map) sets nothing, reads 0 and has no descriptor.
    int getNumParameters(bool inPublished) const;
    int getInternalIDFromPublished(int inPublished) const;
    int getPublishedID(int inIndex) const;
    ParamInfo *getParameterInfo(int inIndex, bool inByPublished) const;
    int getParameterKeywords(int inIndex, const ValueNameList **outNames, bool inByPublished) const;
    ParamInfo *findParameter(const char *inModule, const char *inParameter) const;
    ParamInfo *findParameterByName(const char *inParameter) const;
    int findParameterIndex(int inModuleIndex, int inIndexInModule) const;

    // --- values -----------------------------------------------------------------------------------------
    float getParameter(int inIndex, bool inByPublished) const;
    void setParameter(int inIndex, float inValue, bool inByPublished);
    // An event of type 7: set even when the value is the present one.
    void setParameterEvent(int inIndex, float inValue);
    int32_t getLastParameter() const { return myLastParameter.load(std::memory_order_relaxed); }
    void setLastParameter(int32_t inIndex) { myLastParameter.store(inIndex, std::memory_order_relaxed); }

    // --- host input held for the block ----------------------------------------------------------
    // The host's input for the coming block, read on the audio thread before the block (parameter
    // points, controller messages): while a scope is open on this thread, parameter changes are
    // held and applied in the next block that owns the parameter values, so the audio thread never
    // waits on the parameter manager's lock. Reads on this thread see what is held; a silent block
    // keeps it for the next one.
    class HostInputScope {
      public:
        explicit HostInputScope(AM_HostParameters &inParameters);
        ~HostInputScope();
        HostInputScope(const HostInputScope &) = delete;
        HostInputScope &operator=(const HostInputScope &) = delete;

      private:
        AM_HostParameters &myParameters;
        std::thread::id myPrevious;
    };
    int32_t getHeldHostPoints() const { return myHostPointCount; }
    // In the block, once this thread owns the values: the held changes in order.
    void applyHostPoints();

  private:
    struct HostPoint {
        int32_t index;
        float value;
        bool always; // set even when the value is the current one (a parameter event)
    };
    static constexpr int32_t kHostPointCapacity = 2048;

    bool gatheringHostInput() const;
    void holdHostPoint(int inIndex, float inValue, bool inAlways);
    const HostPoint *findHeldHostPoint(int inIndex) const;
    float sampleRate() const;

    AM_ParaMan *myParaMan = nullptr;
    AM_ParameterInterface *myInterface = nullptr;
    AM_RenderContext *myContext = nullptr;
    const ModuleInfo *myModules = nullptr;
    int myNumModules = 0;
    AM_HostCallback myCallback = nullptr;
    void *myCallbackUser = nullptr;
    std::atomic<int32_t> myLastParameter{-1}; // set through setParameter or a controller assignment
    AM_ThreadMark myGathering;                // the thread reading a host's input for this instance now
    // The audio thread's alone.
    std::array<HostPoint, kHostPointCapacity> myHostPoints{};
    int32_t myHostPointCount = 0;
};
