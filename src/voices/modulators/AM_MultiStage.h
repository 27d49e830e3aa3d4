#pragma once
// The per-voice multi-stage envelope: a freely drawn curve of up to 33 points with bent segments, a
// loop or sustain range and release segments (the blob of AM_MultiStageEnv.h), played on a time axis
// in sixteenths, quarters, whole notes or seconds, with speed exponents for the attack, the loop and
// the release, velocity scaling and three trigger modes. Scripts set segments and marks through
// two method objects.

#include <cstdint>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_MultiStageEnv.h"
#include "foundation/AM_SegmentCurve.h"

namespace MultiStageTrigger {
constexpr int32_t kPoly = 0;
constexpr int32_t kSingle = 1; // all voices share voice 0's state; restarts only after silence
constexpr int32_t kMono = 2;   // all voices share voice 0's state; every note restarts it
} // namespace MultiStageTrigger

namespace MultiStageUnit {
constexpr int32_t kSixteenth = 0;
constexpr int32_t kQuarters = 1;
constexpr int32_t kNotes = 2;
constexpr int32_t kSeconds = 3; // one unit per 4 seconds
} // namespace MultiStageUnit

struct MultiStageData {
    int32_t timeUnit; // TmUn
    MultiStageEnv env;
    float velocity;              // Vel, percent
    int32_t output;              // modulation output number
    float phaseMeter;            // Phs: the position on the time axis (other threads read it)
    float attack, loop, release; // speed exponents
    int32_t trigger;
    uint32_t *useMask; // the render context's mask of sources in use holding the output
    uint32_t useBit;
    int32_t lastChunk;    // single and mono: the chunk counter of the last advance
    int32_t voiceMessage; // 0, 1 after the first voice started, 2 after the last one stopped
    int32_t outputRow;    // the control row written
    float speedExponent;  // the last exponent used, and 2 to its power
    double speedFactor;
};

struct MultiStageVoice {
    int32_t trigger; // 1: start from point 0 at the next call
    double position; // on the time axis
    int32_t segment; // the point that starts the current segment
    float lastValue; // 0..1
    float velocity;
    int32_t gateMode; // 1 running or held, 0 release requested, -1 in the release part
    int32_t released;
    SegmentCurve curve;
};

class AM_MultiStage : public AM_AudioObject {
  public:
    AM_MultiStage(AM_AudioMan *inAudioMan, const char *inName);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return sizeof(MultiStageVoice); }
    int getDataSize() override { return sizeof(MultiStageData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    AMM_ObjectMethod *getMethod(const AM_PathSegment *inSegments, int inCount) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Unread, the envelope changes nothing: its first step is the use check.
    bool restsWhenUnread() const override { return true; }
    void reset(AM_RenderContext *inContext) override;
    bool sharesVoiceState() override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;

    // Point inPoint (1..33) gets the value and a bend (an S-bend when inUseSCurve), and the segment
    // it starts the length inTime (0..64; later points move along). 0 for a point out of range.
    virtual int setSegment(int inPoint, float inValue, float inTime, float inCurve, int inUseSCurve);
    // Loop start (1-based, 0 keeps it), loop length (-1 keeps the loop end) and end point (0 or
    // less keeps it). 0 when refused.
    virtual int setMarks(int inLoopStart, int inLoopLength, int inEndPoint);

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    MultiStageData *data() const { return static_cast<MultiStageData *>(myData); }
};

// Script methods: "setSegment" (point, value, time, curve, useSCurve) and "setMarks" (loop start,
// loop length, end point).
class MultiStageSetSegment : public AM_AudioObjectMethod {
  public:
    MultiStageSetSegment() : AM_AudioObjectMethod("IIFFFI") {}
    int32_t callInt(AM_ScriptContext *inContext) override;
    float callFloat(AM_ScriptContext *inContext) override;
};

class MultiStageSetMarks : public AM_AudioObjectMethod {
  public:
    MultiStageSetMarks() : AM_AudioObjectMethod("IIII") {}
    int32_t callInt(AM_ScriptContext *inContext) override;
    float callFloat(AM_ScriptContext *inContext) override;
};
