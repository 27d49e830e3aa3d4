// The multi-stage envelope: its stored table, the script methods and the process function that
// walks the drawn curve.

#include "voices/modulators/AM_MultiStage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_STD.h"
#include "voices/modulators/MeterStore.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kNotify;

// Both lists are indexed by the stored value: the units in the order of the MultiStageUnit cases
// in spanAdvance, the triggers in that of MultiStageTrigger.
const ValueNameList kUnitNames[] = {{"Sixteenth"}, {"Quarters"}, {"Notes"}, {"Seconds"}};
const ValueNameList kTriggerNames[] = {{"poly"}, {"single"}, {"mono"}};

constexpr uint32_t kRecordType = paramType(k_complex, k_layoutRecord); // 0x504

constexpr ModuleRow kMultiStageRows[] = {
    moduleRow(0, {.key = "TmUn", .name = "TimeUnit", .type = k_int, .max = 3, .def = 1},
              AM_FIELD(kData, MultiStageData, timeUnit), kUnitNames),
    moduleRow(1,
              {.key = "Env", .name = "Envelope", .type = kRecordType, .max = 560, .def = 1, .flags = kNotify},
              AM_FIELD(kData, MultiStageData, env)),
    moduleRow(2, {.key = "Phs", .name = "Phase Meter", .type = k_meter, .min = -1, .max = 128},
              AM_FIELD(kData, MultiStageData, phaseMeter)),
    moduleRow(3, {.key = "Vel", .name = "Velocity", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, MultiStageData, velocity)),
    moduleRow(4, {.key = "Atk", .name = "Attack", .min = -4, .max = 4, .flags = kModulated},
              AM_FIELD(kData, MultiStageData, attack)),
    moduleRow(5, {.key = "Lpt", .name = "Loop", .min = -4, .max = 4, .flags = kModulated},
              AM_FIELD(kData, MultiStageData, loop)),
    moduleRow(6, {.key = "Rel", .name = "Release", .min = -4, .max = 4, .flags = kModulated},
              AM_FIELD(kData, MultiStageData, release)),
    moduleRow(7, {.key = "Trig", .name = "Trigger", .type = k_int, .max = 2},
              AM_FIELD(kData, MultiStageData, trigger), kTriggerNames),
};
// The envelope record must stay row 1, because parameterChanged tests for that literal index.
static_assert(rowsInOrder(kMultiStageRows));
constexpr int kMultiStageRowCount = static_cast<int>(std::size(kMultiStageRows));
static_assert(kMultiStageRowCount == 8);

// Denormals that other modules left in the output rows, counted over every instance.
std::atomic<int32_t> theDenormalCount{0};

// The loop and end indices as played: the stored ones clamped again, so no record can index past
// the points.
struct Marks {
    // Holds 0 <= S <= L <= E <= kLastPoint, each clamp relying on the one before it. A record with
    // end 5, loop end 9 and loop start 7 plays with all three at 5.
    int E, S, L;
    explicit Marks(const MultiStageEnv &inEnv) {
        E = std::clamp(inEnv.endPoint, 0, MultiStageEnv::kLastPoint);
        L = std::clamp(inEnv.loopEnd, 0, E);
        S = std::clamp(inEnv.loopStart, 0, L);
    }
};

void buildSegment(const MultiStageEnv &inEnv, int inSegment, bool inFlat, SegmentCurve &outCurve) {
    const StagePoint &from = inEnv.points[inSegment];
    // A flat segment runs from the point to a copy of itself one time unit later, so it holds the
    // point's value. The last point has no successor to read and gets the same treatment.
    if (inFlat || inSegment >= MultiStageEnv::kLastPoint) {
        StagePoint later = from;
        later.time += 1.0f;
        computeSegmentCurve(&from, &later, &outCurve);
    } else {
        computeSegmentCurve(&from, &inEnv.points[inSegment + 1], &outCurve);
    }
}

// The last point of inFirst..inLast - 1 whose time is at or before inPosition (inFirst when none).
int segmentAt(const MultiStageEnv &inEnv, int inFirst, int inLast, double inPosition) {
    // Relies on times that do not decrease. With times 0, 1, 2, 4, a range from 1 to 3 and
    // position 2.5 the answer is 2. Of several points at the same time the last one wins, which
    // skips segments of no length.
    int segment = inFirst;
    for (int k = inFirst + 1; k < inLast; ++k)
        if (inEnv.points[k].time <= inPosition)
            segment = k;
    return segment;
}

// Brings a position at or past the loop end back into the loop, as repeated subtraction of the
// loop's length would, in one step.
double wrapIntoLoop(double inPosition, double inLoopStart, double inLoopEnd) {
    // With a loop from 1 to 3, position 7.5 lies 4.5 past the end; the remainder by 2 is 0.5,
    // giving 1.5. A loop of no length makes the remainder not a number, and the loop start is
    // returned instead.
    const double length = inLoopEnd - inLoopStart;
    if (!(inPosition >= inLoopEnd))
        return inPosition;
    const double wrapped = inLoopStart + std::fmod(inPosition - inLoopEnd, length);
    return std::isfinite(wrapped) ? wrapped : inLoopStart;
}

// The curve's value at inPosition: its parameter steps forward in tenths while the position lies
// beyond the stepped point, and the value is interpolated linearly between the last two points.
float readSegment(SegmentCurve &ioCurve, double inPosition, bool &ioDivisionLogged) {
    const float p = static_cast<float>(inPosition);
    // The curve remembers its stepped point between calls and only moves forward. A jump back in
    // time, such as a loop wrap, therefore needs the segment rebuilt first.
    while (p > ioCurve.x) {
        if (ioCurve.t >= 1.0f) {
            // With both values equal the interpolation below yields the end value whatever the
            // factor is.
            ioCurve.prevY = ioCurve.y; // past the segment's end: its end value
            break;
        }
        ioCurve.prevX = ioCurve.x;
        ioCurve.prevY = ioCurve.y;
        // Ten additions of 0.1 need not sum to exactly 1 in float, so the minimum makes the last
        // step land on the segment's end.
        const float t = std::min(ioCurve.t + 0.1f, 1.0f);
        ioCurve.t = t;
        // Time and value are both cubics in the parameter t, evaluated by Horner's rule. That is
        // why the position has to be searched for in x rather than used as t directly.
        ioCurve.x = ((ioCurve.ax * t + ioCurve.bx) * t + ioCurve.cx) * t + ioCurve.x0;
        ioCurve.y = ((ioCurve.ay * t + ioCurve.by) * t + ioCurve.cy) * t + ioCurve.y0;
    }
    // Where the two stepped points share one time, a factor of 1 returns the newer value and
    // avoids the division.
    float factor = 1.0f;
    if (ioCurve.x != ioCurve.prevX)
        factor = (p - ioCurve.prevX) / (ioCurve.x - ioCurve.prevX);
    else if (ioCurve.t > 0.0f && !ioDivisionLogged) { // a segment of no length
        ioDivisionLogged = true;
        AM_AudioThreadLog::post("MSEG div by zero");
    }
    return ioCurve.prevY + (ioCurve.y - ioCurve.prevY) * factor;
}

// Zeroes what no modulation value may be (denormal, infinite, not a number) in the span.
void guardRow(float *ioValues, int inCount, AM_AudioObject *inModule) {
    bool notFinite = false;
    int denormals = 0;
    for (int i = 0; i < inCount; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &ioValues[i], sizeof bits);
        // An exponent field of 0 means zero or a denormal, and 0xFF means infinite or not a
        // number. A true zero is rewritten as zero but not counted, because its mantissa is empty.
        const uint32_t exponent = (bits >> 23) & 0xFF;
        if (exponent == 0 || exponent == 0xFF) {
            notFinite |= exponent == 0xFF;
            denormals += exponent == 0 && (bits & 0x7FFFFF) != 0;
            ioValues[i] = 0.0f;
        }
    }
    if (notFinite)
        AM_AudioThreadLog::post("MSEGNaN1: module %.0f\n", double(inModule->getModuleIndex()));
    // fetch_add returns the count before the addition, so the new values are added again for the
    // comparison: 30 counted and 5 new make 35, which posts the message and restarts the count.
    if (denormals && theDenormalCount.fetch_add(denormals, std::memory_order_relaxed) + denormals > 32) {
        theDenormalCount.store(0, std::memory_order_relaxed);
        AM_AudioThreadLog::post("MSEGDen1: module %.0f\n", double(inModule->getModuleIndex()));
    }
}

// Span length on the time axis, before the speed exponents.
double spanAdvance(int32_t inUnit, int inChunks, const AM_RenderContext &inContext) {
    // A chunk is four samples, so q is the span in seconds: 8 chunks at 48000 Hz last 32 / 48000
    // s. At tempo 120 there are 2 beats per second, and one second moves the position by 32, 8, 2
    // or 1 units in the order of the cases.
    const double q = 4.0 * inChunks * inContext.inverseSampleRateD;
    const double beatsPerSecond = usableTempo(inContext.effectiveTempo) * (1.0 / 60.0);
    switch (inUnit) {
    case MultiStageUnit::kSixteenth:
        return q * beatsPerSecond * 16.0;
    case MultiStageUnit::kQuarters:
        return q * beatsPerSecond * 4.0;
    case MultiStageUnit::kNotes:
        return q * beatsPerSecond;
    default:
        return q;
    }
}

// The start of a span: a pending start from point 0, or a requested release. Returns the gate
// mode the span runs with.
int32_t startSpan(const MultiStageEnv &inEnv, const Marks &inMarks, MultiStageVoice &ioVoice) {
    // A pending start is served before a release. A note released before its first span therefore
    // still plays that span from point 0, and since gateMode is left at 0 the release begins with
    // the next one.
    if (ioVoice.trigger) {
        ioVoice.trigger = 0;
        ioVoice.lastValue = inEnv.points[0].value;
        computeSegmentCurve(&inEnv.points[0], &inEnv.points[1], &ioVoice.curve);
        ioVoice.released = 0;
        ioVoice.position = 0.0;
        ioVoice.segment = 0;
        return 1;
    }
    if (ioVoice.gateMode == 0) {
        ioVoice.released = 1;
        // released stays set although the voice goes on as held, so parameterChanged can still
        // send it into a release once an edited curve has points after the loop.
        if (inMarks.L == inMarks.E) {
            ioVoice.gateMode = 1; // nothing after the loop: it goes on as if held
        } else {
            // -1 marks a release already running, so the next span does not start it again. L is
            // below E here, so point L + 1 exists.
            ioVoice.gateMode = -1;
            ioVoice.segment = inMarks.L;
            StagePoint from = inEnv.points[inMarks.L];
            // The release starts from the value last played instead of the loop end's own, so
            // leaving the loop or the attack early causes no jump. Only the value is replaced; the
            // position moves to the loop end's time.
            from.value = ioVoice.lastValue;
            computeSegmentCurve(&from, &inEnv.points[inMarks.L + 1], &ioVoice.curve);
            ioVoice.position = inEnv.points[inMarks.L].time;
        }
    }
    return ioVoice.gateMode;
}

// One chunk of the span: the curve value (0..1) after moving the position on by inAdvance.
float stepVoice(const MultiStageEnv &inEnv, const Marks &inMarks, int32_t inGate, double inAdvance,
                MultiStageVoice &ioVoice, bool &ioDivisionLogged) {
    const auto &pt = inEnv.points;
    const int E = inMarks.E, S = inMarks.S, L = inMarks.L;
    // The cases below go in order: a position already at the end, a voice resting on its sustain
    // point, then the ordinary move with its loop test. The first two return without adding
    // inAdvance.
    const double tS = pt[S].time, tL = pt[L].time;
    const bool loopHasLength = tL - tS > 0.0;

    if (ioVoice.position >= pt[E].time) {
        // Not held, the envelope is over and stays on the end point's value. A held voice goes
        // back to the loop instead.
        if (inGate != 1)
            return pt[E].value;
        if (!loopHasLength) {
            ioVoice.segment = S;
            ioVoice.position = tS;
            return pt[S].value;
        }
        ioVoice.position = wrapIntoLoop(ioVoice.position, tS, tL);
        ioVoice.segment = segmentAt(inEnv, S, L, ioVoice.position);
        buildSegment(inEnv, ioVoice.segment, false, ioVoice.curve);
        ioVoice.lastValue = pt[S].value;
        return readSegment(ioVoice.curve, ioVoice.position, ioDivisionLogged);
    }
    // Loop start and loop end on one point make it a sustain point: time stands still until the
    // release. If that is point 0, a held voice stays there from the start.
    if (inGate == 1 && ioVoice.segment == S && S == L)
        return pt[S].value; // the sustain point

    ioVoice.position += inAdvance;
    int segment = ioVoice.segment;
    // One step can pass several short segments, so the search runs on until the next point lies
    // ahead. It stops at E, which keeps segment + 1 within the points.
    while (segment < E && ioVoice.position >= pt[segment + 1].time)
        ++segment;
    // Pinning the position to the end time stops it from growing while the voice rests there.
    if (segment >= E) {
        segment = E;
        ioVoice.position = pt[E].time;
    }
    // Within the same segment the stored curve is simply read on; rebuilding it at each step would
    // throw away the progress readSegment keeps in it.
    bool rebuild = segment != ioVoice.segment, flat = segment >= E;
    // Only a held voice loops; a released one runs past the loop end towards E.
    if (inGate == 1 && ioVoice.position >= tL) {
        segment = S;
        ioVoice.lastValue = pt[S].value;
        if (S == L) {
            // Parks the position on the sustain point, so the next held step is answered by the
            // early return above.
            ioVoice.position = tS;
        } else if (!loopHasLength) {
            segment = L;
            flat = true;
        } else {
            // With a loop from 1 to 3 a step to 3.2 continues at 1.2. The loop may span several
            // segments, so the one holding the new position is looked up.
            ioVoice.position = wrapIntoLoop(ioVoice.position, tS, tL);
            segment = segmentAt(inEnv, S, L, ioVoice.position);
            flat = false;
        }
        rebuild = true;
    }
    if (rebuild)
        buildSegment(inEnv, segment, flat, ioVoice.curve);
    ioVoice.segment = segment;
    return readSegment(ioVoice.curve, ioVoice.position, ioDivisionLogged);
}

} // namespace

AM_MultiStage::AM_MultiStage(AM_AudioMan *inAudioMan, const char *inName)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_PerVoice | AM_Type_ModSource, kMultiStageRowCount, 0, 1, 1);
}

void AM_MultiStage::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Only noted here: 1 for the first voice started, 2 for the last one stopped. voiceEvent acts
    // on it, so the message has to arrive before the event it belongs to.
    if ((inMessage == AM_Message_FirstVoiceStarted || inMessage == AM_Message_LastVoiceStopped) && myData) {
        data()->voiceMessage = inMessage == AM_Message_FirstVoiceStarted ? 1 : 2;
        return;
    }
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

void AM_MultiStage::initData(AM_RenderContext *inContext) {
    MultiStageData *d = data();
    d->timeUnit = MultiStageUnit::kQuarters;
    setDefaultMultiStageEnv(d->env);
    d->output = myFirstModOutput;
    d->outputRow = myFirstModSlot;
    d->lastChunk = -1;
    d->voiceMessage = 0;
    // Exponent and factor are a cached pair, factor = 2^exponent, and must change together; 0 and
    // 1 agree.
    d->speedExponent = 0.0f;
    d->speedFactor = 1.0;
    const SourceUseBit use = sourceUseBit(inContext, myFirstModOutput);
    d->useMask = use.mask;
    d->useBit = use.bit;
}

ModuleTable AM_MultiStage::moduleTable() {
    return kMultiStageRows;
}

void AM_MultiStage::parameterChanged(int inIndex, float &, float) {
    MultiStageData *d = data();
    if (inIndex != 1 || !d)
        return;
    // The record is repaired in place before the voices are compared with it, because the loop
    // below indexes points by the stored end point.
    sanitizeMultiStageEnv(d->env);
    const MultiStageEnv &env = d->env;
    if (!myVoiceState)
        return;
    // Sounding voices are fitted to the edited curve. One beyond the new end is moved onto it. One
    // released while nothing followed the loop gets gateMode 0 if there is now something to
    // release into; a release already running, at -1, is not restarted.
    for (int v = 0; v < myVoiceCount; ++v) {
        auto &voice = *static_cast<MultiStageVoice *>(voiceStateOf(v));
        if (voice.segment > env.endPoint) {
            voice.segment = env.endPoint;
            voice.position = env.points[env.endPoint].time;
            if (env.loopEnd == env.endPoint)
                voice.gateMode = 1;
        }
        // A release under way starts again on the new curve.
        if (voice.released && env.loopEnd != env.endPoint && voice.gateMode != -1)
            voice.gateMode = 0;
    }
}

AMM_ObjectMethod *AM_MultiStage::getMethod(const AM_PathSegment *inSegments, int inCount) {
    // Only the first path segment is compared, and any name other than the two below yields null.
    if (!inSegments || inCount < 1)
        return nullptr;
    AM_AudioObjectMethod *method = nullptr;
    if (std::strncmp(inSegments[0], "setSegment", sizeof(AM_PathSegment)) == 0) {
        AM_STD::debugLog("okay, let's do MultiStageSetSegment()\n");
        method = new MultiStageSetSegment();
    } else if (std::strncmp(inSegments[0], "setMarks", sizeof(AM_PathSegment)) == 0) {
        AM_STD::debugLog("okay, let's do MultiStageSetMarks()\n");
        method = new MultiStageSetMarks();
    }
    if (method)
        method->targets[0] = this; // the script compiler fills the list with the path's modules
    return method;
}

void AM_MultiStage::voiceEvent(int inVoice, int inEvent, float inVelocity, float, AM_RenderContext *) {
    MultiStageData *d = data();
    if (!d || !myVoiceState || inVoice < 0 || inVoice >= myVoiceCount)
        return;
    // In the shared modes every event goes to voice 0's state, whichever voice it was sent for.
    const bool shared = d->trigger == MultiStageTrigger::kSingle || d->trigger == MultiStageTrigger::kMono;
    auto &target = *static_cast<MultiStageVoice *>(voiceStateOf(shared ? 0 : inVoice));
    if (inEvent == VoiceEvent::kRelease) {
        // A shared envelope is released only once the last voice has stopped; until then releases
        // of single notes are ignored.
        if (!shared || d->voiceMessage == 2)
            target.gateMode = 0;
    } else if (inEvent == VoiceEvent::kStart) {
        // With two overlapping notes, the first finds message 1, starts the envelope and clears
        // the message. The second finds 0 and is ignored in single mode, while mono mode starts
        // again on every note.
        if (d->trigger == MultiStageTrigger::kSingle && d->voiceMessage == 0)
            return;
        d->voiceMessage = 0;
        target.gateMode = 1;
        // The start is only marked here; startSpan carries it out at the voice's next rendered
        // span.
        target.trigger = 1;
        target.velocity = inVelocity;
    }
}

ModuleProcessFn AM_MultiStage::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_MultiStage::reset(AM_RenderContext *) {
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v) {
            auto &voice = *static_cast<MultiStageVoice *>(voiceStateOf(v));
            // A pending start combined with gateMode 0 plays one span from point 0 and then goes
            // into the release, unless a start event sets the gate first.
            voice.trigger = 1;
            voice.velocity = 0.0f;
            voice.gateMode = 0;
            voice.position = 0.0;
            voice.segment = 0;
            voice.lastValue = 0.0f;
            voice.released = 0;
        }
    if (MultiStageData *d = data()) {
        d->voiceMessage = 0;
        d->lastChunk = -1;
    }
}

// "single" and "mono" render voice 0's state for every voice.
bool AM_MultiStage::sharesVoiceState() {
    const MultiStageData *d = data();
    return d && (d->trigger == MultiStageTrigger::kSingle || d->trigger == MultiStageTrigger::kMono);
}

void AM_MultiStage::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    if (outInfo)
        outInfo->flags = 0x90000;
}

int AM_MultiStage::setSegment(int inPoint, float inValue, float inTime, float inCurve, int inUseSCurve) {
    MultiStageData *d = data();
    // Points are numbered from 1 for scripts, so inPoint 1 is points[0]. Out-of-range numbers
    // change nothing and return 0.
    if (!d || inPoint < 1 || inPoint > MultiStageEnv::kPoints)
        return 0;
    auto &pt = d->env.points;
    const int p = inPoint - 1;
    pt[p].value = std::clamp(std::isfinite(inValue) ? inValue : 0.0f, 0.0f, 1.0f);
    const float bend = std::clamp(std::isfinite(inCurve) ? inCurve : 0.0f, -1.0f, 1.0f);
    // One bend value serves either curve form; the other is zeroed so the two do not combine.
    pt[p].sCurve = inUseSCurve ? bend : 0.0f;
    pt[p].curve = inUseSCurve ? 0.0f : bend;
    if (p < MultiStageEnv::kLastPoint) {
        const float length = std::clamp(std::isfinite(inTime) ? inTime : 0.0f, 0.0f, 64.0f);
        // inTime is the distance to the next point. With this point at 1, the next at 2 and a
        // length of 3 the shift is 2, and adding it to all later points keeps their spacing. The
        // last point has nothing after it, so its inTime is ignored.
        const float shift = length + pt[p].time - pt[p + 1].time;
        for (int k = p + 1; k <= MultiStageEnv::kLastPoint; ++k)
            pt[k].time += shift;
    }
    return 1;
}

int AM_MultiStage::setMarks(int inLoopStart, int inLoopLength, int inEndPoint) {
    MultiStageData *d = data();
    if (!d || inEndPoint >= MultiStageEnv::kPoints)
        return 0;
    MultiStageEnv &env = d->env;
    // An end of 0 or less, a loop start of 0 and a loop length of -1 each keep the stored mark.
    // The loop start counts from 1, while the end is used as an index: (3, 2, 6) gives end 6, loop
    // start 2 and loop end 4.
    const int end = inEndPoint <= 0 ? env.endPoint : inEndPoint;
    const int start = inLoopStart == 0 ? env.loopStart : inLoopStart - 1;
    const int first = std::min(end, start);
    // Reached by a negative loop start: -1 becomes -2 and the call is refused before anything is
    // stored.
    if (first < -1)
        return 0;
    const int loopEnd = inLoopLength == -1 ? env.loopEnd : first + inLoopLength;
    env.endPoint = end;
    env.loopStart = first;
    // Keeps the loop end between loop start and end point, so a length that reaches too far is
    // cut: (3, 9, 6) gives loop end 6, not 11.
    env.loopEnd = std::min(end, std::max(loopEnd, first));
    sanitizeMultiStageEnv(env);
    return 1;
}

void AM_MultiStage::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    MultiStageData &data = *static_cast<MultiStageData *>(inEntry->data);
    // An unread envelope does not advance; a start or release that arrives meanwhile stays pending
    // in the voice.
    if (!data.useMask || !(*data.useMask & data.useBit))
        return; // nobody reads the output
    if (data.outputRow <= 0 || data.outputRow >= inContext->controlRowCount)
        return;
    const int n = *inCount, values = 4 * n;
    float *out = inContext->controlValues + data.outputRow * kControlValuesPerBlock + 4 * *inStart;
    guardRow(out, values, inEntry->object);

    auto *self = static_cast<AM_MultiStage *>(inEntry->object);
    MultiStageVoice *state = static_cast<MultiStageVoice *>(inEntry->voiceState);
    // All voices read voice 0's state here, and lastChunk lets only the first call of a sub-block
    // advance it. Otherwise the envelope would run faster with each voice sounding.
    if (data.trigger == MultiStageTrigger::kSingle || data.trigger == MultiStageTrigger::kMono) {
        state = static_cast<MultiStageVoice *>(self->voiceStateOf(0));
        if (inContext->chunkCounter == data.lastChunk) {
            out[values - 1] = state->lastValue; // already advanced in this sub-block
            return;
        }
        data.lastChunk = inContext->chunkCounter;
    }
    MultiStageVoice &voice = *state;
    if (inContext->rowMarks)
        inContext->rowMarks[data.outputRow] = 1;

    const MultiStageEnv &env = data.env;
    const Marks marks(env);
    if (!std::isfinite(voice.position))
        voice.position = 0.0;
    // The stored end may have moved since the last span, so the segment is fitted to the marks
    // before anything indexes with it.
    voice.segment = std::clamp(voice.segment, 0, marks.E);

    const float e = data.velocity * 0.01f;
    // Positive amounts make soft notes quieter: 50 percent at velocity 0.4 gives 0.2 + 0.5 = 0.7.
    // Negative ones make loud notes quieter: -50 percent gives 0.8 at velocity 0.4 and 0.5 at
    // velocity 1. An amount of 0 gives 1.
    const float f = e >= 0.0f ? voice.velocity * e + (1.0f - e) : voice.velocity * e + 1.0f;

    // Must run before the exponent is chosen, because a start or a release moves the position that
    // decides between attack, loop and release.
    const int32_t gate = startSpan(env, marks, voice);
    const float exponent = voice.position < env.points[marks.S].time ? data.attack
                           : gate == 1                               ? data.loop
                                                                     : data.release;
    // The cached factor is the instance's: only the shared forms (one render per sub-block) update
    // it, so voices rendering at once never write it.
    double speedFactor = data.speedFactor;
    if (exponent != data.speedExponent) {
        // Each unit doubles the speed: 2 runs four times as fast, -1 at half speed, and the
        // parameter range of -4 to 4 covers 1/16 to 16 times.
        speedFactor = std::exp2(double(exponent));
        if (data.trigger == MultiStageTrigger::kSingle || data.trigger == MultiStageTrigger::kMono) {
            data.speedExponent = exponent;
            data.speedFactor = speedFactor;
        }
    }
    double advance = spanAdvance(data.timeUnit, n, *inContext) * speedFactor;
    // Written as a negated test so that an advance that is not a number is caught too; the
    // envelope then stands still for this span.
    if (!(advance >= 0.0)) {
        AM_AudioThreadLog::post("MultiStage Phase proceed negative");
        advance = 0.0;
    }
    const double perStep = advance / n;

    // Lives for one call, so a segment of no length is logged at most once per span.
    bool divisionLogged = false;
    for (int step = 0; step < n; ++step) {
        float value = stepVoice(env, marks, gate, perStep, voice, divisionLogged);
        value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; // not a number becomes 0
        // The chunk's four values ramp from the last value (a loop wrap restarts it at the loop's
        // first value).
        const float from = std::isfinite(voice.lastValue) ? voice.lastValue : 0.0f;
        // From 0.2 to 0.6 the four values are 0.3, 0.4, 0.5 and 0.6, each times the velocity
        // factor. lastValue is kept without that factor, so the next chunk and a release both
        // start from the bare curve and velocity is not applied twice.
        const float inc = (value - from) * 0.25f;
        float *chunk = out + 4 * step;
        for (int k = 1; k <= 4; ++k)
            chunk[k - 1] = (from + float(k) * inc) * f;
        voice.lastValue = from + 4.0f * inc;
    }
    // The meter belongs to the instance, so with several voices it shows the position of whichever
    // stored last.
    MeterStore::store(data.phaseMeter, static_cast<float>(voice.position));
}

int32_t MultiStageSetSegment::callInt(AM_ScriptContext *) {
    // A target of another type fails the cast and is skipped. The return value is 1 in each case,
    // so a script does not learn that setSegment refused its arguments.
    if (auto *envelope = dynamic_cast<AM_MultiStage *>(target()))
        envelope->setSegment(args[1].asInt, args[2].asFloat, args[3].asFloat, args[4].asFloat, args[5].asInt);
    return 1;
}

float MultiStageSetSegment::callFloat(AM_ScriptContext *) {
    AM_STD::debugLog("MultiStageSetSegment::callFloat\n");
    return 0.0f;
}

int32_t MultiStageSetMarks::callInt(AM_ScriptContext *) {
    // As with setSegment, refused marks leave the envelope as it was and still return 1.
    if (auto *envelope = dynamic_cast<AM_MultiStage *>(target()))
        envelope->setMarks(args[1].asInt, args[2].asInt, args[3].asInt);
    return 1;
}

float MultiStageSetMarks::callFloat(AM_ScriptContext *) {
    AM_STD::debugLog("MultiStageSetMarks::callFloat\n");
    return 0.0f;
}
