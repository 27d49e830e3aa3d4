#pragma once
// The values of every parameter of an instance: the current value, where the owning module reads it,
// and the 50-block ramps of ramped parameters. It runs on one thread at a time (the audio thread
// while audio runs); other threads only read current values and ramp targets, which are atomics.

#include "AudioModulesFrame/records/AM_ParamInfo.h"

struct AM_RenderContext;

#include <atomic>
#include <cstdint>
#include <memory>

class AM_ParamValueStore {
  public:
    static constexpr int kRampSteps = 50;

    struct RampRecord {
        int32_t param = -1;
        float step = 0.0f;
        int32_t stepsLeft = -1;
        std::atomic<float> target{0.0f};
        int32_t queuePos = -1; // position in the ramp queue, -1 when not queued
    };

    // Sizes the tables for inCount parameters described by inInfos (the global table, kept).
    void init(const ParamInfo *inInfos, int inCount);
    int size() const { return myCount; }

    void setValueAddress(int inIndex, void *inAddress);
    void *valueAddress(int inIndex) const { return myAddresses[inIndex]; }

    // Gives every parameter flagged ramped the next ramp record; call after the addresses are set
    // and the flags are final.
    void assignRamps();
    int rampIndex(int inIndex) const { return myRampIndex[inIndex]; }
    int rampCount() const { return myRampCount; }

    float current(int inIndex) const { return myCurrent[inIndex].load(std::memory_order_relaxed); }
    void setCurrent(int inIndex, float inValue) {
        myCurrent[inIndex].store(inValue, std::memory_order_relaxed);
    }
    // The ramp's target for a ramped parameter, else the current value.
    float target(int inIndex) const;
    bool isRamping(int inIndex) const;

    // The ramp and store part of a change: inValue is already clamped. A ramped parameter glides
    // to inValue over 50 blocks, or jumps when inImmediate; others store at once.
    void store(int inIndex, float inValue, bool inImmediate);
    // Current value = inValue (rounded for k_int/k_target) and written to the value address.
    void storeDirect(int inIndex, float inValue);

    // One block of ramps: advances every queued ramp and writes the values reached.
    void processRamps();
    int rampQueueCount() const { return myQueueCount; }
    // Every ramp stops at its present value; the queue is empty.
    void stopRamps();

    // The instance's context, whose data count the stores below move (none: the process-wide one).
    void setRenderContext(const AM_RenderContext *inContext) { myContext = inContext; }

    // The value address as the owning module reads it, written and read race-free; the caller moves
    // the data count.
    static void storeFloatAt(void *inAddress, float inValue);
    static void storeIntAt(void *inAddress, int32_t inValue);
    static float loadFloatAt(const void *inAddress);
    static int32_t loadIntAt(const void *inAddress);

  private:
    void removeFromQueue(int inPos);
    float wrapCyclic(int inIndex, float inValue) const;

    const ParamInfo *myInfos = nullptr;
    const AM_RenderContext *myContext = nullptr;
    int myCount = 0;
    std::unique_ptr<std::atomic<float>[]> myCurrent;
    std::unique_ptr<void *[]> myAddresses;
    std::unique_ptr<int32_t[]> myRampIndex;
    std::unique_ptr<RampRecord[]> myRamps;
    int myRampCount = 0;
    std::unique_ptr<int32_t[]> myQueue; // ramp record numbers
    int myQueueCount = 0;
    std::unique_ptr<int32_t[]> myTouched; // parameters examined in one processRamps
};
