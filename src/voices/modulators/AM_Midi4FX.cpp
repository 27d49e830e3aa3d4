// The effect-only mode's MIDI section: its stored table, the MIDI sink with the remote note, and the
// two process functions (keys from MIDI, keys from the detected pitch).

#include "voices/modulators/AM_Midi4FX.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_TuningRows.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/modulators/MeterStore.h"

namespace {

using ParamFlag::kAutomatable;
using ParamFlag::kDisplayOnly;
using ParamFlag::kHidden;
using ParamFlag::kNotify;
using ParamFlag::kSourceSelector;
using ParamFlag::kStructural;
using ParamFlag::sourceKind;
namespace FxRow = Midi4FXRow;

constexpr uint32_t kMidi4FXList = kStructural | kNotify;        // 0xa0
constexpr uint32_t kHiddenSelector = kSourceSelector | kHidden; // 0x110
constexpr int32_t kPitchTrackKind = 0xb;
constexpr int32_t kTransientKind = 0xd;

const ValueNameList kMidi4FXModeNames[] = {{"retrigger"}, {"legato"}};
const ValueNameList kKeySourceNames[] = {{"MIDI"}, {"Input"}, {"In Qtz"}};

// Built at compile time from two sources. The rows written out here take indices 0 to 3 and 9 to
// 17, and the gap from 4 to 8 belongs to the tuning rows. The array length subtracts those, so one
// initialiser too many fails to compile.
constexpr auto kMidi4FXRows = [] {
    std::array<ModuleRow, kMidi4FXOwnRows> rows{};
    const ModuleRow own[kMidi4FXOwnRows - kTuningRowCount] = {
        moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 1, .flags = kMidi4FXList},
                  AM_FIELD(kOwn, Midi4FXParams, mode), kMidi4FXModeNames),
        moduleRow(1,
                  {.key = "Porta",
                   .name = "Portamento",
                   .type = k_float,
                   .max = 100,
                   .flags = FlagSet::kModulatedUnpublished},
                  AM_FIELD(kOwn, Midi4FXParams, porta)),
        moduleRow(2, {.key = "PBUp", .name = "PitchBendUp", .type = k_int, .min = 1, .max = 12, .def = 2},
                  AM_FIELD(kOwn, Midi4FXParams, pitchBendUp)),
        moduleRow(3, {.key = "PBDn", .name = "PitchBendDown", .type = k_int, .min = 1, .max = 12, .def = 2},
                  AM_FIELD(kOwn, Midi4FXParams, pitchBendDown)),
        moduleRow(9, {.key = "PortRg", .name = "PortaRange", .type = k_float, .max = 100, .def = 100},
                  AM_FIELD(kOwn, Midi4FXParams, portaRange)),
        moduleRow(10, {.key = "Note", .name = "Note", .type = k_meter, .max = 127},
                  AM_FIELD(kVoice, Midi4FXVoice, noteMeter)),
        moduleRow(11, {.key = "Vel", .name = "Velocity", .type = k_meter, .max = 127},
                  AM_FIELD(kVoice, Midi4FXVoice, velocityMeter)),
        moduleRow(12,
                  {.key = "RNote", .name = "RemoteNote", .type = k_int, .max = 127, .flags = kAutomatable},
                  AM_FIELD(kOwn, Midi4FXParams, remoteNote)),
        moduleRow(
            13,
            {.key = "RVel", .name = "RemoteVel", .type = k_int, .max = 127, .flags = kAutomatable | kNotify},
            AM_FIELD(kOwn, Midi4FXParams, remoteVelocity)),
        moduleRow(14,
                  {.key = "KeyP",
                   .name = "KeyPressed",
                   .type = paramType(k_complex, k_layoutArray),
                   .max = 16,
                   .def = 1,
                   .flags = kDisplayOnly},
                  AM_FIELD(kVoice, Midi4FXVoice, keysPressed)),
        moduleRow(15,
                  {.key = "PSrc",
                   .name = "PitchSource",
                   .type = k_int,
                   .flags = kHiddenSelector | sourceKind(kPitchTrackKind)},
                  AM_FIELD(kOwn, Midi4FXParams, pitchSource)),
        moduleRow(16,
                  {.key = "TSrc",
                   .name = "TransSource",
                   .type = k_int,
                   .flags = kHiddenSelector | sourceKind(kTransientKind)},
                  AM_FIELD(kOwn, Midi4FXParams, transientSource)),
        moduleRow(17, {.key = "KeySrc", .name = "KeySource", .type = k_int, .max = 2, .flags = kMidi4FXList},
                  AM_FIELD(kOwn, Midi4FXParams, keySource), kKeySourceNames),
    };
    placeRows(rows, own);
    // The argument is the index of the first tuning row. It has to match the gap left in the list
    // above.
    placeRows(rows, tuningRows<Midi4FXParams>(4));
    return rows;
}();
// A row added or renumbered out of step stops the build here. parameterChanged depends on the
// order, because it finds a row by subtracting an offset from the parameter index.
static_assert(rowsInOrder(kMidi4FXRows));

// A control row of the call's context, or nullptr when the row is none or outside the rows.
const float *rowOf(const AM_RenderContext *inContext, int32_t inRow) {
    // Row 0 counts as none, so a source field holding 0 means nothing is connected. The pointer is
    // to the row's first control value in the block, not to the start of the current span.
    return inContext->controlValues && inRow > 0 && inRow < inContext->controlRowCount
               ? inContext->controlValues + inRow * kControlValuesPerBlock
               : nullptr;
}

} // namespace

// The sources of one span: KeyFol is bend plus either a glided value (value at the first control
// value and its increment) or the values of an input row.
struct AM_Midi4FX::Span {
    // Both are in chunks. Each chunk holds four control values, so start 2 and count 3 cover
    // control values 8 to 19.
    int start, count;
    float bend;
    float keyFol, keyFolStep;
    // When set, it replaces the glided value. It points at the start of the row and is indexed
    // with the position in the block.
    const float *keyFolInput;
    float gate, velocity;
    float pressureTarget;
};

// --- construction and table --------------------------------------------------------------------

AM_Midi4FX::AM_Midi4FX(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inChannelOffset)
    : AM_CircuitObject(inAudioMan, inName, inChannels, inChannelOffset),
      myScheduler(std::make_unique<note_scheduler>()) {
    removeOwnParams();
    setup(AM_Type_EventReceiver | AM_Type_PerVoice | AM_Type_SecondIndex, myNumParams + kMidi4FXOwnRows,
          inChannels, kMidi4FXOutputs, kMidi4FXOutputs);
    // The module is monophonic: the scheduler's polyphony is 1 and playRecord sends its events to
    // voice 0. These have to change together.
    myVoices = 1;
}

// A unique_ptr can delete its object only where the type is complete. That holds here, since the
// constructor creates the note_scheduler in this file.
AM_Midi4FX::~AM_Midi4FX() = default;

ModuleTable AM_Midi4FX::moduleTable() {
    return {kMidi4FXRows, ownBlock()};
}

// The cast relies on getDataSize having reserved room for a Midi4FXParams. The message and set-up
// paths test the result for null, while the render paths use it directly.
Midi4FXParams *AM_Midi4FX::params() const {
    return static_cast<Midi4FXParams *>(ownBlock());
}

int AM_Midi4FX::getDataSize() {
    return dataSizeWith(static_cast<int>(sizeof(Midi4FXParams)));
}

int AM_Midi4FX::getVoiceStateSize() {
    return static_cast<int>(sizeof(Midi4FXVoice));
}

// The order of the names and flags is the order in which renderSpan fills its rows: gate, key
// follow, velocity, pressure. Reordering one side alone would mislabel the sources.
void AM_Midi4FX::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    static const char *const kNames[kMidi4FXOutputs] = {"Gate", "KeyFol", "Velocity", "ATouch"};
    static const int32_t kFlags[kMidi4FXOutputs] = {0x410000, 0x20001, 0x30000, 0x40000};
    describeOutput(inOutput, outInfo, kNames, kFlags, kMidi4FXOutputs);
}

// --- set-up and messages -----------------------------------------------------------------------

void AM_Midi4FX::initData(AM_RenderContext *inContext) {
    AM_CircuitObject::initData(inContext);
    Midi4FXParams *p = params();
    Midi4FXVoice *v = voice();
    std::fill(std::begin(v->keyPressure), std::end(v->keyPressure), 0.0f);
    // Start and target are equal, so the standing pitch is 69 whatever the glide position is. A
    // first note with portamento therefore glides from 69.
    v->pitch = v->glideStart = 69.0f;
    v->velocity = v->glide = v->gate = v->pressure = 0.0f;
    v->soundingVoices = 0;
    // Identity table: key 60 maps to 60.0 until another tuning is loaded.
    for (int k = 0; k < 128; ++k)
        p->tuningTable[k] = static_cast<float>(k);
    copyToField(p->tuningName, sizeof p->tuningName, "default scale");
    // A borrowed pointer. The object keeps ownership through its unique_ptr, so the data block
    // must not delete it or outlive the object.
    p->scheduler = myScheduler.get();
    restartScheduler();
    // First of four consecutive control rows; renderSpan writes this row and the next three.
    p->firstOutput = myFirstModSlot;
}

void AM_Midi4FX::restartScheduler() {
    myScheduler->polyphony = 1;
    myScheduler->keepStolenKeys = 1;
    myScheduler->reset();
}

void AM_Midi4FX::parameterChanged(int inIndex, float &ioValue, float inRate) {
    // The inherited circuit parameters come first and this module's rows follow them. With 10
    // active inherited parameters, index 23 is own row 13, RVel.
    if (inIndex < activeCount()) {
        AM_CircuitObject::parameterChanged(inIndex, ioValue, inRate);
        return;
    }
    Midi4FXParams *p = params();
    if (!p)
        return;
    switch (inIndex - activeCount()) {
    case FxRow::kMode:
    case FxRow::kKeySource:
        // Both modes play one voice; either change starts the scheduler afresh.
        restartScheduler();
        myScheduler->reset();
        break;
    // Writing the remote velocity is what plays the remote note; changing RNote alone plays
    // nothing. So RNote must be set first, then RVel, with velocity 0 releasing the key. The event
    // takes the normal MIDI path and is dropped when KeySource is not MIDI.
    case FxRow::kRemoteVelocity:
        receiveEvent(0, 0, static_cast<float>(p->remoteNote), ioValue, 0);
        break;
    default:
        break;
    }
}

void AM_Midi4FX::voiceEvent(int, int inEvent, float, float, AM_RenderContext *) {
    Midi4FXVoice *v = voice();
    if (!v)
        return;
    if (inEvent == VoiceEvent::kStart) {
        // The old count is tested, so the message goes out only on the step from 0 to 1. The
        // branch below mirrors this on the step from 1 to 0, and a stop that arrives at 0 is
        // ignored, which keeps the count from going negative.
        if (v->soundingVoices++ == 0)
            notify(0, AM_Message_FirstVoiceStarted, 0, this);
    } else if (v->soundingVoices > 0) {
        if (v->soundingVoices-- == 1)
            notify(0, AM_Message_LastVoiceStopped, 0, this);
    }
}

ModuleProcessFn AM_Midi4FX::getProcessFunction(AM_RenderContext *) {
    const Midi4FXParams *p = params();
    // Both input settings, plain and quantised, share processInput; runInput tells them apart
    // itself.
    return p && p->keySource != Midi4FXKeySource::kMidi ? &processInput : &processMidi;
}

void AM_Midi4FX::reset(AM_RenderContext *) {
    myScheduler->reset();
}

// --- the MIDI sink -----------------------------------------------------------------------------

bool AM_Midi4FX::isKeyPressed(int inKey) const {
    const Midi4FXVoice *v = voice();
    if (!v || inKey < 0 || inKey > 127)
        return false;
    // The 128 keys are packed eight to a byte: key 60 is bit 4 of byte 7. Relaxed order is enough
    // because a reader needs only this one byte and draws no conclusion about other data.
    const uint8_t byte =
        std::atomic_ref<const uint8_t>(v->keysPressed[inKey >> 3]).load(std::memory_order_relaxed);
    return (byte >> (inKey & 7)) & 1;
}

// The key must already lie in 0..127, as the index is not checked here. The byte is read and
// stored in two steps, so changes must come from one thread at a time or a neighbouring key's bit
// could be lost.
void AM_Midi4FX::setKeyPressed(int inKey, bool inDown) {
    uint8_t &byte = voice()->keysPressed[inKey >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (inKey & 7));
    std::atomic_ref<uint8_t> shared(byte);
    shared.store(static_cast<uint8_t>(inDown ? byte | bit : byte & ~bit), std::memory_order_relaxed);
}

void AM_Midi4FX::clearKeysPressed() {
    for (uint8_t &byte : voice()->keysPressed)
        std::atomic_ref<uint8_t>(byte).store(0, std::memory_order_relaxed);
}

void AM_Midi4FX::receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                              int32_t inOffset) {
    Midi4FXParams *p = params();
    if (!p || !voice())
        return;
    switch (inType) {
    case 0: { // note: key in value, velocity 0..127 in value2
        int32_t key = 0, velocity = 0;
        // In the input modes runInput writes the pressed keys from the detected pitch, so incoming
        // notes are dropped before they reach the scheduler or the key bits.
        if (p->keySource != Midi4FXKeySource::kMidi ||
            !VoiceArithmetic::noteOfEvent(inValue, inValue2, key, velocity))
            return;
        // A negative offset would become a huge number in the unsigned conversion, so it counts as
        // the start of the block.
        myScheduler->putEvent(key, velocity, static_cast<unsigned>(std::max(inOffset, 0)));
        // The key shows as pressed on arrival, before runMidi takes the record from the scheduler.
        setKeyPressed(key, velocity > 0);
        break;
    }
    case 4: // pressure: data is the key, -1 for every key
        // Pressure is stored whatever the key source, since runInput reads this table as well.
        VoiceArithmetic::storePressure(voice()->keyPressure, inData, inValue, p->transpose);
        break;
    case 6: // all notes off
        myScheduler->reset();
        clearKeysPressed();
        break;
    case 8: // sustain pedal
        // Converting a NaN or an infinity to int is undefined, so such values leave the pedal mode
        // as it was.
        if (std::isfinite(inValue))
            myScheduler->setMode(static_cast<int>(inValue));
        break;
    default:
        break;
    }
}

// --- rendering ---------------------------------------------------------------------------------

// Writes the four sources over the span, then runs the children between the matrix apply and restore.
void AM_Midi4FX::renderSpan(const Span &inSpan, AM_RenderContext *inContext) {
    if (inSpan.count <= 0)
        return;
    const Midi4FXParams &p = *params();
    Midi4FXVoice &v = *voice();
    const int first = p.firstOutput;
    // All four rows have to fit: with 20 rows, 16 is the last valid first row. If they don't,
    // nothing is written, but the pressure still moves on and the children still run.
    const bool rowsOk = inContext->controlValues && first > 0 && first + 3 < inContext->controlRowCount;
    float *rows[kMidi4FXOutputs] = {};
    if (rowsOk)
        for (int k = 0; k < kMidi4FXOutputs; ++k)
            rows[k] = inContext->controlValues + (first + k) * kControlValuesPerBlock;

    const float step = VoiceArithmetic::pressureStep(v.pressure, inSpan.pressureTarget, inSpan.count);
    float pressure = v.pressure, keyFol = inSpan.keyFol;
    for (int j = 4 * inSpan.start; j < 4 * (inSpan.start + inSpan.count); ++j) {
        // Pressure steps before it is written and key follow steps after. So the first KeyFol
        // value is exactly the span's start value, and the last pressure written is the one kept
        // for the next span.
        pressure += step;
        if (rowsOk) {
            const float input = inSpan.keyFolInput ? inSpan.keyFolInput[j] : keyFol;
            rows[0][j] = inSpan.gate;
            rows[1][j] = inSpan.bend + input;
            rows[2][j] = inSpan.velocity;
            rows[3][j] = pressure;
        }
        keyFol += inSpan.keyFolStep;
    }
    v.pressure = pressure;
    // Every source is written over the whole span, so modules that ask whether a row is live see it.
    if (rowsOk && inContext->rowMarks)
        for (int k = 0; k < kMidi4FXOutputs; ++k)
            inContext->rowMarks[first + k] = 1;

    // The matrix is applied after the rows are filled, so modulation by these sources uses this
    // span's values.
    applyMatrix(mySecondIndex, inSpan.start, inSpan.count, inContext);
    // runChildren takes pointers, so it gets copies and the span stays unchanged.
    int start = inSpan.start, count = inSpan.count;
    runChildren(&start, &count, circuitData(), inContext);
    restoreMatrix(mySecondIndex, inContext);
}

namespace {

float bendOfBlock(const AM_RenderContext *inContext, const Midi4FXParams &inParams) {
    // Only the wheel's first value in the block is read, so the bend is constant within a span and
    // the same in both parts of a split block. Without a wheel row it counts as 0.
    const float *wheel = rowOf(inContext, VoiceArithmetic::kPitchWheelRow);
    return VoiceArithmetic::bendOf(wheel ? wheel[0] : 0.0f, static_cast<float>(inParams.pitchBendUp),
                                   static_cast<float>(inParams.pitchBendDown));
}

} // namespace

void AM_Midi4FX::renderMidiSpan(int inStart, int inCount, AM_RenderContext *inContext) {
    using namespace VoiceArithmetic;
    if (inCount <= 0)
        return;
    const Midi4FXParams &p = *params();
    Midi4FXVoice &v = *voice();
    // The shared key index is 12 above the key, so key 60 becomes 72 and the top key 127 becomes
    // 139.
    inContext->voiceKey = std::clamp(v.keyIndex + 12, 0, 139);
    inContext->voiceVelocity = static_cast<int32_t>(v.velocity * 127.0f);
    const GlideRamp glide =
        glideSpan(v.glideStart, v.pitch, v.glide, p.porta, false, inCount, inContext->inverseSampleRate);
    Span span{};
    span.start = inStart;
    span.count = inCount;
    span.bend = bendOfBlock(inContext, p);
    // Key follow is a straight line within the span: the n-th control value, counted from 0, is
    // value + n * increment.
    span.keyFol = glide.value;
    span.keyFolStep = glide.increment;
    span.gate = v.gate;
    span.velocity = v.velocity;
    span.pressureTarget = v.keyPressure[clampKey(v.keyIndex)];
    renderSpan(span, inContext);
}

// Plays the block's last record: a note-off closes the gate, a note-on sets the key, glides from
// where the voice stands and starts the children's voice.
void AM_Midi4FX::playRecord(AM_RenderContext *inContext) {
    using namespace VoiceArithmetic;
    const Midi4FXParams &p = *params();
    Midi4FXVoice &v = *voice();
    // Velocity 0 marks a note-off. Pitch, velocity and glide are left alone, so the release goes
    // on at the pitch where the note stood.
    if (v.lastVelocity == 0) {
        v.gate = 0.0f;
        sendVoiceEventTo(inContext, 0, VoiceEvent::kRelease, v.velocity, v.pitch);
        return;
    }
    const Tuning tuning{p.transpose, p.fineTune, p.tuningMode == 1, p.tuningTable, false};
    const KeyPitch key = pitchOfKey(v.lastKey, tuning, 0);
    // Must be read before v.pitch is overwritten below. Halfway through a glide from 60 to 72 it
    // gives 60 + 12 * 0.5 = 66, and the new glide begins from there without a jump.
    const float standing = v.glideStart + (v.pitch - v.glideStart) * v.glide;
    v.velocity = velocityOf(v.lastVelocity);
    v.pitch = key.pitch;
    v.keyIndex = key.keyIndex;
    // Pressure jumps to the new key's stored value instead of ramping over from the previous
    // key's.
    v.pressure = v.keyPressure[key.tableIndex];
    v.gate = 1.0f;
    if (p.porta > 0.0f) {
        v.glideStart = glideStartFrom(standing, v.pitch, p.portaRange);
        v.glide = 0.0f;
    } else {
        // With start equal to target and the position at 1, the pitch stands still and the
        // standing formula returns it exactly.
        v.glideStart = v.pitch;
        v.glide = 1.0f;
    }
    notify(0, AM_Message_FirstVoiceStarted, 0, this);
    // Sent last, so the children's voice starts with the pitch and velocity of the new note.
    sendVoiceEventTo(inContext, 0, VoiceEvent::kStart, v.velocity, v.pitch);
}

void AM_Midi4FX::runMidi(int inStart, int inCount, AM_RenderContext *inContext) {
    Midi4FXVoice &v = *voice();
    myScheduler->timeOffset = 8;
    bool any = false;
    int step = 0;
    for (;;) {
        // Drains the records due within this block; a key of -1 marks the end. Each record
        // overwrites the one before, so several notes in one block reduce to the last.
        const NoteNode *record = myScheduler->getNextEvent(static_cast<unsigned>(inCount * kChunkSamples));
        if (record->key == -1)
            break;
        any = true;
        v.lastKey = record->key;
        v.lastVelocity = record->velocity;
        MeterStore::store(v.noteMeter, static_cast<float>(record->key));
        MeterStore::store(v.velocityMeter, static_cast<float>(record->velocity));
        // Integer division rounds down to a chunk boundary: a record two and a half chunks in
        // takes effect at chunk 2.
        step = record->time / kChunkSamples;
    }
    // Leaving here matters, because lastKey and lastVelocity still hold an earlier block's record
    // and playRecord would play it again.
    if (!any) {
        renderMidiSpan(inStart, inCount, inContext);
        return;
    }
    // Keeps both parts within the block. With 8 chunks and step 3, the old note covers chunks 0 to
    // 2 and the new state 3 to 7; a part of length 0 is skipped by renderMidiSpan.
    step = std::clamp(step, 0, inCount);
    renderMidiSpan(inStart, step, inContext);
    playRecord(inContext);
    renderMidiSpan(inStart + step, inCount - step, inContext);
}

void AM_Midi4FX::runInput(int inStart, int inCount, AM_RenderContext *inContext) {
    const Midi4FXParams &p = *params();
    Midi4FXVoice &v = *voice();
    const float *pitchRow = rowOf(inContext, p.pitchSource);
    // One reading, at the span's first control value, decides the key for the whole span. A
    // missing row or a non-finite value counts as 0, which is key 64.
    float x = pitchRow ? pitchRow[4 * inStart] : 0.0f;
    if (!std::isfinite(x))
        x = 0.0f;
    // One key is 1/64 and the extra half rounds to the nearest: 0.078125 gives 5 + 64.5 = 69.5, so
    // key 69. Clamping before the conversion keeps the int cast in range and the array indices
    // below valid.
    const int key = static_cast<int>(std::clamp(std::trunc(x * 64.0f + 64.5f), 0.0f, 127.0f));
    inContext->voiceVelocity = 127;
    inContext->voiceKey = key + 12;
    // All sixteen bytes are rewritten, so the previous key's bit goes without a separate clear.
    // For key 69 byte 8 becomes 0x20 and the others 0.
    for (int b = 0; b < 16; ++b)
        std::atomic_ref<uint8_t>(v.keysPressed[b])
            .store(b == key >> 3 ? static_cast<uint8_t>(1u << (key & 7)) : uint8_t{0},
                   std::memory_order_relaxed);

    Span span{};
    span.start = inStart;
    span.count = inCount;
    span.bend = bendOfBlock(inContext, p);
    // Quantised input holds the rounded key for the whole span. Plain input passes the row through
    // value by value, so vibrato and slides between keys survive.
    if (p.keySource == Midi4FXKeySource::kInputQuantised)
        span.keyFol = VoiceArithmetic::keyFollow(static_cast<float>(key));
    else
        span.keyFolInput = pitchRow; // none: a steady 0
    span.gate = v.gate;
    span.velocity = 1.0f;
    span.pressureTarget = v.keyPressure[key];
    renderSpan(span, inContext);
}

void AM_Midi4FX::processMidi(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
    // The cast holds because getProcessFunction of this class hands out this function, so the
    // entry's object is an AM_Midi4FX.
    static_cast<AM_Midi4FX *>(inEntry->object)->runMidi(*inStart, *inCount, inContext);
}

void AM_Midi4FX::processInput(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    static_cast<AM_Midi4FX *>(inEntry->object)->runInput(*inStart, *inCount, inContext);
}
