#pragma once
// The frame both reverbs share: one delay block per voice lane, owned by the module and released
// with it. A lane state (State) points at its block through delayMemory; a lane without one passes
// its input until a later set-up call manages to allocate. Blocks are allocated only on set-up
// calls, never on the audio thread.

#include <cstddef>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "effects/ReverbMemory.h"

template <class State> class ReverbModule : public AM_AudioObject {
  public:
    // Lays a lane's lines over its block and asks for a clear start.
    using SetUpFn = void (*)(State *ioState, float *inBlock);

    ReverbModule(AM_AudioMan *inAudioMan, const char *inName, std::size_t inBlockFloats, SetUpFn inSetUp)
        : AM_AudioObject(inAudioMan, inName), myBlockFloats(inBlockFloats), mySetUp(inSetUp) {}
    ReverbModule(const ReverbModule &) = delete;
    ReverbModule &operator=(const ReverbModule &) = delete;
    ~ReverbModule() override { releaseBlocks(); }

    // A voice circuit copied lane 0's state into the others, pointer included: their own blocks go
    // and they forget the copied pointer, so each gets a block of its own.
    void voicesChanged() override {
        if (!myVoiceState)
            return;
        fitBlocks();
        for (int v = 1; v < myVoiceCount; ++v) {
            ReverbMemory::release(myBlocks[std::size_t(v)]);
            myBlocks[std::size_t(v)] = nullptr;
            laneState(v)->delayMemory = nullptr;
        }
        giveMemoryToLanes();
    }
    // A set-up call (off the audio thread): gives every lane without memory its block, then resets.
    void resetAll(AM_RenderContext *inContext) override {
        giveMemoryToLanes();
        AM_AudioObject::resetAll(inContext);
    }

  protected:
    State *laneState(int inLane) { return static_cast<State *>(voiceStateOf(inLane)); }

    // The lane states are new (the pool was just assigned): blocks of an earlier pool go, and every
    // lane starts without memory.
    void restartBlocks() {
        releaseBlocks();
        myBlocks.assign(std::size_t(myVoiceCount), nullptr);
        for (int v = 0; v < myVoiceCount; ++v)
            laneState(v)->delayMemory = nullptr;
    }

    void giveMemoryToLanes() {
        if (!myVoiceState)
            return;
        fitBlocks();
        for (int v = 0; v < myVoiceCount; ++v) {
            State *state = laneState(v);
            if (state->delayMemory)
                continue;
            float *block = ReverbMemory::allocate(myBlockFloats);
            if (!block)
                continue; // the lane passes its input; the next set-up call tries again
            myBlocks[std::size_t(v)] = block;
            mySetUp(state, block);
        }
    }

  private:
    void releaseBlocks() {
        for (float *block : myBlocks)
            ReverbMemory::release(block);
        myBlocks.clear();
    }
    void fitBlocks() {
        if (myBlocks.size() < std::size_t(myVoiceCount))
            myBlocks.resize(std::size_t(myVoiceCount), nullptr);
    }

    std::size_t myBlockFloats;
    SetUpFn mySetUp;
    std::vector<float *> myBlocks; // one delay block per lane
};
