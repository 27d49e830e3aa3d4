#pragma once
// When an effect edition may stop running its effects: its input has been exactly silent and its
// output below -120 dBFS for longer than the longest delay line in the effects can hold a sound (so
// an echo still on its way is heard first). Asleep, the instance writes zeros; the first block with
// input or events wakes it from the state of a fresh reset. Audio thread only.

#include <cstdint>

class AM_QuietWatch {
  public:
    static constexpr float kQuietLevel = 1e-6f; // -120 dBFS
    // The effects' longest delay line (131,072 samples) and a margin, at any sample rate.
    static constexpr int64_t kQuietSamples = 163840;

    // Whether every sample of both channels is exactly zero (a null channel is silence).
    static bool isSilent(const float *inLeft, const float *inRight, int32_t inLength);
    // Whether every sample of both channels lies below the quiet level (a NaN does not).
    static bool isQuiet(const float *inLeft, const float *inRight, int32_t inLength);

    // After a rendered block of inLength samples: true once input and output have been still long
    // enough, then the caller clears the effects and the watch is asleep.
    bool rendered(bool inInputSilent, bool inOutputQuiet, int32_t inLength);
    bool asleep() const { return myAsleep; }
    void wake() {
        myAsleep = false;
        myQuietSamples = 0;
    }

  private:
    int64_t myQuietSamples = 0;
    bool myAsleep = false;
};
