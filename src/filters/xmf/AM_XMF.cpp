/*
 * Manages a stereo ladder filter's parameters, voices and choice of processing function; the audio
 * loops themselves are reached through currentProcess and legacyProcess. getProcessFunction ties
 * the parts together: it resets the module, picks the older or the current family and, for the
 * current one, has fillPoleMix turn the two types and the routing into tap weights in the data
 * block. Voice starts and resets clear nothing themselves: they set resetFlag in the voice record,
 * which the control stage acts on when it next runs.
 */
#include "filters/xmf/AM_XMF.h"

#include <algorithm>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "filters/FilterModuleFrame.h"
#include "filters/xmf/XMFLanes.h"

namespace {

using FlagSet::kModulated;
// "Driver", "Routing" and "Type2" carry this flag alone, while "Type" is automatable as well.
constexpr uint32_t kListChoice = ParamFlag::kStructural;

constexpr ValueNameList kDriverNames[5] = {{"XMF"}, {"analogue"}, {"biased"}, {"eco"}, {"folded"}};
constexpr ValueNameList kRoutingNames[4] = {{"single"}, {"serial"}, {"parallel"}, {"diff'ed"}};
// "Type2" offers "same" before the types "Type" offers.
constexpr ValueNameList kType2Names[AM_XMF::kNumTypes + 1] = {
    {"same"}, {"LP4"}, {"BP2"}, {"BP4"},   {"HP2"},   {"BR2"},   {"LP3"}, {"LP2"},
    {"LP1"},  {"HP3"}, {"HP1"}, {"HP3LP"}, {"HP2LP"}, {"BR2LP"}, {"AP3"}, {"AP3LP"},
};

// Rows 7 and 8 stand in the reverse order of their fields in XMFData, which works because each row
// names its field. "Type" takes its names from the second entry of kType2Names on, so value 0
// reads "LP4" in both lists, while -1 in "Type2" reads "same".
constexpr ModuleRow kXMFRows[AM_XMF::kNumParams] = {
    moduleRow(0,
              {.key = "Typ",
               .name = "Type",
               .type = k_int,
               .max = 14,
               .flags = ParamFlag::kAutomatable | ParamFlag::kStructural},
              AM_FIELD(kData, XMFData, Typ), ValueNames(kType2Names + 1, AM_XMF::kNumTypes)),
    moduleRow(1,
              {.key = "Cut", .name = "Cutoff", .type = k_float, .max = 150, .def = 150, .flags = kModulated},
              AM_FIELD(kData, XMFData, Cut)),
    moduleRow(2, {.key = "Res", .name = "Resonance", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, XMFData, Res)),
    moduleRow(
        3,
        {.key = "FM1", .name = "Freq mod 1", .type = k_float, .min = -150, .max = 150, .flags = kModulated},
        AM_FIELD(kData, XMFData, FM1)),
    moduleRow(4, {.key = "FS1", .name = "Modsource1", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, XMFData, FS1)),
    moduleRow(
        5,
        {.key = "FM2", .name = "Freq mod 2", .type = k_float, .min = -150, .max = 150, .flags = kModulated},
        AM_FIELD(kData, XMFData, FM2)),
    moduleRow(6, {.key = "FS2", .name = "Modsource2", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, XMFData, FS2)),
    moduleRow(7,
              {.key = "KeySrc",
               .name = "key source",
               .type = k_int,
               .flags = ParamFlag::sourceKind(2) | ParamFlag::kHidden | ParamFlag::kSourceSelector},
              AM_FIELD(kData, XMFData, KeySrc)),
    moduleRow(8, {.key = "KeyScl", .name = "KeyFollow", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, XMFData, KeyScl)),
    moduleRow(
        9, {.key = "FOff", .name = "FreqOffset", .type = k_float, .min = -48, .max = 48, .flags = kModulated},
        AM_FIELD(kData, XMFData, FOff)),
    moduleRow(
        10,
        {.key = "FOMod", .name = "FreqOffMod", .type = k_float, .min = -96, .max = 96, .flags = kModulated},
        AM_FIELD(kData, XMFData, FOMod)),
    moduleRow(11, {.key = "FOSrc", .name = "FreqOffSrc", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, XMFData, FOSrc)),
    moduleRow(12, {.key = "XFM", .name = "FilterFM", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, XMFData, XFM)),
    moduleRow(
        13, {.key = "XFMD", .name = "XFMmod", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, XMFData, XFMD)),
    moduleRow(14, {.key = "XFMS", .name = "XFMrc", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, XMFData, XFMS)),
    moduleRow(
        15,
        {.key = "Bias", .name = "Bias", .type = k_float, .max = 100, .flags = FlagSet::kModulatedUnpublished},
        AM_FIELD(kData, XMFData, Bias)),
    moduleRow(16, {.key = "OLoad", .name = "Overload", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, XMFData, OLoad)),
    moduleRow(17, {.key = "Click", .name = "Click", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, XMFData, Click)),
    moduleRow(18, {.key = "Drv", .name = "Driver", .type = k_int, .max = 4, .def = 1, .flags = kListChoice},
              AM_FIELD(kData, XMFData, Drv), kDriverNames),
    moduleRow(19, {.key = "Rout", .name = "Routing", .type = k_int, .max = 3, .flags = kListChoice},
              AM_FIELD(kData, XMFData, Rout), kRoutingNames),
    moduleRow(20,
              {.key = "Typ2",
               .name = "Type2",
               .type = k_int,
               .min = -1,
               .max = 14,
               .def = -1,
               .flags = kListChoice},
              AM_FIELD(kData, XMFData, Typ2), kType2Names),
};
static_assert(rowsInOrder(kXMFRows));

// Needs existing voice memory and a voice number in range, which each caller tests beforehand.
XMFVoice &xmfVoice(AM_AudioObject &inModule, int inVoice) {
    return *static_cast<XMFVoice *>(inModule.voiceStateOf(inVoice));
}

// A stored type outside the table (a damaged preset) takes the nearest row.
int typeRow(int32_t inType) {
    // For example, -3 becomes 0 (LP4) and 20 becomes 14 (AP3LP), so kPoleMix is not read out of
    // bounds.
    return std::clamp<int32_t>(inType, 0, AM_XMF::kNumTypes - 1);
}

} // namespace

// With L for one low-pass stage, tap n is L^n and a row is a polynomial in L. HP2 is (1 - L)^2 = 1
// - 2L + L^2, hence 1, -2, 1, whose sum of 0 cancels a constant input; BP2 is L(1 - L). The types
// ending in LP after a high-pass, notch or all-pass are that row moved one tap along, which adds
// one more stage. The row number is the stored "Typ", so the order must match kType2Names, and the
// first five rows must stay the types legacyProcess accepts.
const float AM_XMF::kPoleMix[kNumTypes][5] = {
    {0, 0, 0, 0, 1},   // LP4
    {0, 1, -1, 0, 0},  // BP2
    {0, 0, 1, -2, 1},  // BP4
    {1, -2, 1, 0, 0},  // HP2
    {1, -2, 2, 0, 0},  // BR2
    {0, 0, 0, 1, 0},   // LP3
    {0, 0, 1, 0, 0},   // LP2
    {0, 1, 0, 0, 0},   // LP1
    {1, -3, 3, -1, 0}, // HP3
    {1, -1, 0, 0, 0},  // HP1
    {0, 1, -3, 3, -1}, // HP3LP
    {0, 1, -2, 1, 0},  // HP2LP
    {0, 1, -2, 2, 0},  // BR2LP
    {1, -3, 6, -4, 0}, // AP3
    {0, 1, -3, 6, -4}, // AP3LP
};

AM_XMF::AM_XMF(AM_AudioMan *inAudioMan, const char *inName, int inLane)
    : AM_AudioObject(inAudioMan, inName), myLane(inLane) {
    setup(AM_Type_PerVoice | AM_Type_SideChain | AM_Type_AudioModule, kNumParams, 2, 0, 0);
    myLegacyTable.build(44100.0f);
}

// The phrase start matters only with fewer than two voices and "Click" above 0. Several voices get
// their flag one by one from voiceEvent.
void AM_XMF::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion) {
        if (crossesFilterFamily(myPatchVersion, inValue, kCurrentVersion))
            notify(0, AM_Message_RefreshRouting, 0, myData);
    } else if (inMessage == AM_Message_FirstVoiceStarted) {
        // A new phrase of a monophonic use starts with the click charge.
        if (myVoiceState && myVoiceCount < 2 && data() && data()->Click > 0.0f)
            xmfVoice(*this, 0).resetFlag = 1;
    }
    // The base class gets each message too, including the two handled above.
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

int AM_XMF::getVoiceStateSize() {
    return sizeof(XMFVoice);
}

int AM_XMF::getDataSize() {
    return sizeof(XMFData);
}

// Called by initData and reset; without voice memory there is nothing to flag.
void AM_XMF::armAllVoices() {
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            xmfVoice(*this, v).resetFlag = 1;
}

void AM_XMF::initData(AM_RenderContext *) {
    armAllVoices();
    if (XMFData *d = data()) {
        // These two fields have no row in kXMFRows, so they are filled in by hand. The module's
        // own channel is the starting side chain; a channel given to setSideChain before this
        // point is overwritten.
        d->sideChainChannel = getChannelOffset();
        d->lane = myLane;
    }
}

ModuleTable AM_XMF::moduleTable() {
    return kXMFRows;
}

// A start flags just its own voice, leaving the others ringing; other events change nothing.
void AM_XMF::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        xmfVoice(*this, inVoice).resetFlag = 1;
}

void AM_XMF::setSideChain(int inChannel) {
    if (XMFData *d = data())
        d->sideChainChannel = inChannel;
}

void AM_XMF::reset(AM_RenderContext *inContext) {
    armAllVoices();
    // The module's own context comes first and the argument is the fallback, the reverse of
    // getProcessFunction. With neither, the table keeps its last rate.
    const AM_RenderContext *context = myContext ? myContext : inContext;
    if (context)
        myLegacyTable.build(context->sampleRate);
}

// Lane 0 takes "Typ" and lane 3 "Typ2"; the middle lanes follow the routing: the two filters'
// right channels (lane 1 "Typ", lane 2 "Typ2") or, in single routing, the right channel "Typ2".
void AM_XMF::fillPoleMix() {
    // The data block must exist; getProcessFunction tests for it before calling.
    XMFData *d = data();
    const int rowA = typeRow(d->Typ);
    // A "Type2" of -1, "same", copies the first filter's row, so both filters or both channels
    // respond alike.
    const int rowB = d->Typ2 >= 0 ? typeRow(d->Typ2) : rowA;
    const bool twoFilters = d->Rout > 0;
    // With Typ 0 (LP4) and Typ2 7 (LP1), single routing gives rows 0, 7, 0, 7, so left and right
    // differ and the upper lanes repeat them. The other routings give 0, 0, 7, 7, one filter per
    // pair of lanes.
    const int lanes[4] = {rowA, twoFilters ? rowA : rowB, twoFilters ? rowB : rowA, rowB};
    // The table is stored per type and the data block per tap, so the weights are turned round
    // here: the four lanes of one tap lie side by side and fit one vector.
    for (int tap = 0; tap < 5; ++tap)
        for (int lane = 0; lane < 4; ++lane)
            d->poleMix[tap][lane] = kPoleMix[lanes[lane]][tap];
}

ModuleProcessFn AM_XMF::getProcessFunction(AM_RenderContext *inContext) {
    // Asking for the function therefore flags all voices for clearing, even when the answer is
    // nullProcess.
    reset(inContext);
    const AM_RenderContext *context = inContext ? inContext : myContext;
    if (context && context->processingMode == 0)
        return &nullProcess;
    XMFData *d = data();
    if (!d)
        return &nullProcess;
    // Both conditions must hold: an old version with type 7 still takes the current family. The
    // older family returns before fillPoleMix, leaving the weights as they were.
    if (myPatchVersion < kCurrentVersion && d->Typ >= 0 && d->Typ <= 4)
        return legacyProcess(d->Typ);
    // The weights are a snapshot of "Typ", "Typ2" and "Rout" at this moment; changing those fields
    // alone does not update them.
    fillPoleMix();
    return currentProcess(d->Drv);
}
