#pragma once
// The modulation mapper: a per-voice modulation source that maps a value through a drawn table of
// up to 128 steps, chosen by the voice's key, by another source's value (interpolated or
// quantised), or in turn for each new voice, and smoothed by a two-pole smoother. On request it
// also keeps a 2048-point copy of the table with nine band-limited versions.

#include <cstdint>
#include <memory>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

class AM_FFT;

namespace ModMapperMode {
constexpr int32_t kKey = 0;
constexpr int32_t kMapSmooth = 1;
constexpr int32_t kMapQuantize = 2;
constexpr int32_t kAlternate = 3;
} // namespace ModMapperMode

struct ModMapperData {
    int32_t mode, num, source; // Mode, Num (a list index), MSrc
    float steps[128];          // -1..1
    int32_t rotation;          // counts voice starts; never reset
    float running;             // Run meter: the step in use (other threads read it)
    int32_t outputRow;         // the first modulation row
    uint32_t *useMask;         // the render context's mask of sources in use holding the output
    uint32_t useBit;
    float coefficient; // of the smoother
    int32_t lastChunk;
    int32_t changeCounter;
    int32_t builtCounter; // the change counter the band-limited tables were built for
    int32_t stepCount;
    float *mapTable; // ten tables of 2048 points, or null
};

struct ModMapperVoice {
    int32_t key;
    int32_t rotationStep;
    float velocity, output; // the smoother
    int32_t restartFlag;
};

class AM_ModMapper : public AM_AudioObject {
  public:
    static constexpr int kMapPoints = 2048;
    static constexpr int kMapTables = 10; // the full map and nine band-limited versions

    AM_ModMapper(AM_AudioMan *inAudioMan, const char *inName);
    ~AM_ModMapper() override;

    int getVoiceStateSize() override { return sizeof(ModMapperVoice); }
    int getDataSize() override { return sizeof(ModMapperData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Unread, the mapper only rebuilds its tables, which its next read call does as well.
    bool restsWhenUnread() const override { return true; }
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;

    // Allocates and zeroes the map table (and the transform that builds its band-limited
    // versions). Not for the audio thread; nothing in the editions calls it.
    virtual void allocateMapTable();

    static void processMap(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext);

    ModMapperData *data() const { return static_cast<ModMapperData *>(myData); }
    // Table t (0 the full map, 1..9 band-limited), or null before allocateMapTable.
    const float *mapTable(int inTable) const;

  private:
    void buildMapTables(int inStepCount);

    std::unique_ptr<float[]> myMapTable; // the tables, then the transform's two work buffers
    std::unique_ptr<AM_FFT> myFFT;
};

// The step count of a Num value: 2, 3, ... 12, 16, 24, 32, 48, 64, 96, 128 (clamped to the list).
int modMapperStepCount(int32_t inNum);
