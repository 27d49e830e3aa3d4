/*
 * Describes the FDN reverb's parameters, lays sixteen delay lines into each voice's memory block
 * and selects the process function for the chosen topology. Nothing here touches audio: a voice is
 * told to start from silence through its resetFlag, which the next process call acts on.
 * Initialisation, a changed sample rate, a voice start and forgetSound all raise that flag. The
 * rate last prepared for is kept in the module, so fetching the process function again at the same
 * rate leaves sounding voices alone.
 */
#include "effects/AM_KReverb.h"

#include <array>
#include <cstddef>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/KLineTaps.h"
#include "effects/ReverbMemory.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kNotify;
using FlagSet::kStructural;

// The position of a name is the Mode value and also the number handed to topology, so the order
// here must match the topologies.
const ValueNameList kReverbModeNames[8] = {{"FDN4 - AP"}, {"AP - FDN4"}, {"FDN6 - AP"},  {"AP - FDN6"},
                                           {"FDN8 - AP"}, {"AP - FDN8"}, {"8Ring - AP"}, {"8Par - AP"}};

constexpr RowField kRoom = AM_ARRAY(kData, KReverbData, room);
// Storage for rows 39 to 46, which are described in the table but not registered by the
// constructor.
constexpr RowField kDescribed = AM_ARRAY(kData, KReverbData, described);

// The times of the network lines (T0..T7) and of the all-pass lines (AP0..AP7).
constexpr float kTimeDefaults[8] = {19.95f, 72.81f, 47.36f, 39.32f, 53.6f, 6.25f, 20.94f, 7.32f};
constexpr float kAllpassDefaults[8] = {52.5f, 21, 58.5f, 40, 52.5f, 21, 58.5f, 40};
// Builds eight consecutive rows that differ only in number, default and array element. With
// inFirst 16, step i = 3 gives row 19, the default 40 and apTime[3]. The caller must leave eight
// row numbers free from inFirst on.
constexpr std::array<ModuleRow, 8> lineTimeRows(int inFirst, const char *inKey, const float (&inDefaults)[8],
                                                RowField inField) {
    std::array<ModuleRow, 8> rows{};
    for (int i = 0; i < 8; ++i)
        rows[i] =
            numberedRow(inFirst + i, i,
                        {.key = inKey, .name = inKey, .max = 100, .def = inDefaults[i], .flags = kModulated},
                        inField.at(i));
    return rows;
}

// joinRows takes single rows and the two blocks of eight together: 6 rows, 8 line times, 2 rows, 8
// all-pass times and 23 more make 47. The row numbers are written by hand, so inserting a row
// means renumbering those after it. The unregistered rows must stay last, because registration
// covers a leading count of 39.
constexpr auto kReverbRows = joinRows(
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 7, .flags = kStructural},
              AM_FIELD(kData, KReverbData, mode), kReverbModeNames),
    moduleRow(1, {.key = "Dry", .name = "Dry", .max = 100, .def = 82, .flags = kModulated},
              AM_FIELD(kData, KReverbData, dry)),
    moduleRow(2, {.key = "Wet", .name = "Wet", .max = 100, .def = 52, .flags = kModulated},
              AM_FIELD(kData, KReverbData, wet)),
    moduleRow(3, {.key = "FB", .name = "Diffusion", .max = 100, .def = 43, .flags = kModulated},
              AM_FIELD(kData, KReverbData, diffusion)),
    moduleRow(4, {.key = "Damp", .name = "Damp", .max = 100, .def = 4, .flags = kModulated},
              AM_FIELD(kData, KReverbData, damp)),
    moduleRow(5, {.key = "Size", .name = "Size", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, size)),
    lineTimeRows(6, "T#", kTimeDefaults, AM_ARRAY(kData, KReverbData, time)),
    moduleRow(14, {.key = "Spd", .name = "Speed", .max = 100, .def = 14, .flags = kModulated},
              AM_FIELD(kData, KReverbData, speed)),
    moduleRow(15, {.key = "Dpt", .name = "Depth", .max = 100, .def = 2, .flags = kModulated},
              AM_FIELD(kData, KReverbData, depth)),
    lineTimeRows(16, "AP#", kAllpassDefaults, AM_ARRAY(kData, KReverbData, apTime)),
    moduleRow(24, {.key = "APFB", .name = "AP Size", .max = 100, .def = 75, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apSize)),
    moduleRow(25, {.key = "APSpd", .name = "AP Speed", .max = 100, .def = 25, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apSpeed)),
    moduleRow(26, {.key = "APDpt", .name = "AP Depth", .max = 100, .def = 30, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apDepth)),
    moduleRow(27, {.key = "EMix", .name = "Emt Mix", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, emtMix)),
    moduleRow(28, {.key = "FB1", .name = "Feedback1", .max = 100, .def = 70, .flags = kModulated},
              AM_FIELD(kData, KReverbData, feedback1)),
    moduleRow(29, {.key = "FB2", .name = "Feedback2", .max = 100, .def = 35, .flags = kModulated},
              AM_FIELD(kData, KReverbData, feedback2)),
    moduleRow(30, {.key = "RX", .name = "RX", .min = 5, .max = 100, .def = 10, .flags = kNotify},
              kRoom.at(0)),
    moduleRow(31, {.key = "RY", .name = "RY", .min = 5, .max = 100, .def = 10, .flags = kNotify},
              kRoom.at(1)),
    moduleRow(32, {.key = "RZ", .name = "RZ", .min = 2, .max = 20, .def = 10, .flags = kNotify}, kRoom.at(2)),
    moduleRow(33, {.key = "SX", .name = "SX", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(3)),
    moduleRow(34, {.key = "SY", .name = "SY", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(4)),
    moduleRow(35, {.key = "TX", .name = "TX", .min = -50, .max = 50, .def = 25, .flags = kNotify},
              kRoom.at(5)),
    moduleRow(36, {.key = "TY", .name = "TY", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(6)),
    moduleRow(37, {.key = "ER", .name = "ER", .max = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, er)),
    moduleRow(38, {.key = "ERf", .name = "ER_Filter", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, erFilter)),
    moduleRow(39, {.key = "RefW", .name = "RefW", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(0)),
    moduleRow(40, {.key = "RefF", .name = "RefF", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(1)),
    moduleRow(41, {.key = "RefC", .name = "RefC", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(2)),
    moduleRow(42, {.key = "DmpW", .name = "DmpW", .min = -100, .max = 100, .def = 30}, kDescribed.at(3)),
    moduleRow(43, {.key = "DmpF", .name = "DmpF", .min = -100, .max = 100, .def = 30}, kDescribed.at(4)),
    moduleRow(44, {.key = "DmpC", .name = "DmpC", .min = -100, .max = 100, .def = 30}, kDescribed.at(5)),
    moduleRow(45, {.key = "ER2W", .name = "ER2W", .min = -100, .max = 100}, kDescribed.at(6)),
    moduleRow(46, {.key = "ER2D", .name = "ER2D", .min = -100, .max = 100}, kDescribed.at(7)));
static_assert(rowsInOrder(kReverbRows) && kReverbRows.size() == AM_KReverb::kDescribedParams);

// The rows RX to TY in kReverbRows; both numbers have to move with them. RefW, RefF and RefC also
// carry kNotify but lie outside this range.
constexpr int kRoomFirst = 30, kRoomLast = 36;

void setUpReverbLines(KReverbVoiceState *ioVoice, float *inBlock) {
    ioVoice->delayMemory = inBlock;
    for (int j = 0; j < kKReverbLines; ++j)
        setUpLine(&ioVoice->lines[j], inBlock + std::size_t(j) * kKReverbLineSize, kKReverbLineSize);
    for (float &d : ioVoice->damp)
        d = 0.0f;
    ioVoice->resetFlag = 1;
    ioVoice->noMemoryLogged = 0;
}

} // namespace

AM_KReverb::AM_KReverb(AM_AudioMan *inAudioMan, const char *inName)
    : ReverbModule(inAudioMan, inName, kKReverbMemoryFloats, setUpReverbLines) {
    // Registers 39 parameters although moduleTable returns 47 rows.
    setup(AM_Type_AudioModule | AM_Type_PerVoice, kRegisteredParams, 1, 0, 0);
}

void AM_KReverb::initData(AM_RenderContext *inContext) {
    restartBlocks();
    for (int v = 0; v < myVoiceCount; ++v)
        voice(v)->resetFlag = 1;
    // Recording the rate lets a following reset at the same rate return early, since the flags are
    // already up. Without a context the stored 0 means not prepared yet, so the next reset does
    // its full work.
    myLastRate = inContext ? inContext->sampleRate : 0.0f;
    giveMemoryToLanes();
}

void AM_KReverb::reset(AM_RenderContext *inContext) {
    const float rate = inContext ? inContext->sampleRate : 0.0f;
    // Going from 44100 to 48000 passes this test and marks every voice; a second call at 48000
    // returns here. A call without a context has rate 0 and never returns here: it stores 48000
    // and marks the voices each time.
    if (myLastRate != 0.0f && myLastRate == rate)
        return;
    myLastRate = rate != 0.0f ? rate : 48000.0f;
    AM_AudioThreadLog::post("revSampleRate %f", double(myLastRate));
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        voice(v)->resetFlag = 1;
}

// Unlike reset, this marks the voices whatever the rate, and it also returns both modulation
// phases to their start. The remembered rate stays as it is.
void AM_KReverb::forgetSound(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        voice(v)->resetFlag = 1;
        voice(v)->phaseF = voice(v)->phaseA = 0.0f;
    }
}

ModuleTable AM_KReverb::moduleTable() {
    return kReverbRows;
}

// The new value is not read here; a change in the room rows only calls setRoomGeometry, which is
// empty in this class and can be overridden.
void AM_KReverb::parameterChanged(int inIndex, float &, float) {
    if (inIndex >= kRoomFirst && inIndex <= kRoomLast)
        setRoomGeometry();
}

// A starting voice must not sound the tail its lines still hold. The modulation phases run on, and
// events other than a start are ignored.
void AM_KReverb::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        voice(inVoice)->resetFlag = 1;
}

ModuleProcessFn AM_KReverb::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const KReverbData *>(myData);
    const int mode = data ? data->mode : 0;
    // A stored mode outside 0 to 7, such as -1 or 9, becomes 0, so topology gets a valid number.
    const int chosen = mode >= 0 && mode < 8 ? mode : 0;
    // Both copies give the same bits, so the processor's abilities decide only the speed, not the
    // sound.
    return KReverbCopies::gWidths.wide() ? topologyAvx2(chosen) : topology(chosen);
}
