/*
 * Builds and serves the parameter manager's own rows: XY axes, XY targets, source-usage meters,
 * matrix slots and core settings, and answers look-ups over the parameters of all modules. The
 * constructor fixes the row counts, and the same index arithmetic then finds a row's descriptor,
 * its value names and the memory its value lives in, so row order and arithmetic must change
 * together. Values live partly in the manager's own fields, partly in the shared render context
 * and partly behind the services interface, so an address may be null until its owner exists.
 * Local row numbers count from the manager's first row; global ones index params_Info and need the
 * parameter base added. The meta texts sit in growing buffers whose size and address are copied
 * into the descriptors.
 */
#include "AudioModulesFrame/params/AM_ParaMan.h"

#include "AudioModulesFrame/params/AM_ParaManInternal.h"
#include "AudioModulesFrame/params/AM_ParaManPresetModel.h"
#include "AudioModulesFrame/params/CustomParamTable.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_STD.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kText = paramType(k_complex, k_layoutText);

// The manager's own rows after the XY and matrix rows, in stored order. Ids are given when the
// rows are laid out.
constexpr ParamInfo kCoreRows[AM_ParaMan::kCoreParams] = {
    paramRow({.key = "SBase", .name = "SwingBase", .type = k_int, .max = 23, .def = 4}),
    paramRow({.key = "Swing",
              .name = "Swing",
              .type = k_float,
              .max = 100,
              .flags = ParamFlag::kContinuous | ParamFlag::kRamped | ParamFlag::kModTarget}),
    paramRow({.key = "SLite", .name = "Swing Light", .type = k_meter, .max = 1}),
    paramRow({.key = "STrig", .name = "SwingTrigger", .type = k_int, .max = 1, .def = 1}),
    paramRow(
        {.key = "SelMod", .name = "SelectModule", .type = k_int, .max = 1000, .flags = ParamFlag::kHidden}),
    paramRow({.key = "PForm",
              .name = "PatchFormat",
              .type = k_int,
              .max = 2,
              .def = 1,
              .flags = ParamFlag::kHidden}),
    paramRow(
        {.key = "PComp", .name = "PatchCompression", .type = k_int, .max = 1, .flags = ParamFlag::kHidden}),
    paramRow({.key = "PName",
              .name = "PatchNamed",
              .type = k_int,
              .max = 1,
              .def = 1,
              .flags = ParamFlag::kHidden}),
    paramRow(
        {.key = "PFold", .name = "PatchFolder", .type = kText, .max = 256, .flags = ParamFlag::kTextData}),
    paramRow(
        {.key = "PFile", .name = "PatchFileName", .type = kText, .max = 64, .flags = ParamFlag::kTextData}),
    paramRow({.key = "GFile",
              .name = "GUI FileName",
              .type = kText,
              .max = 64,
              .flags = ParamFlag::kTextData | ParamFlag::kHostSetting}),
    paramRow({.key = "GScale",
              .name = "GUI Scale",
              .type = k_int,
              .min = -3,
              .max = 3,
              .flags = ParamFlag::kHostSetting | ParamFlag::kNoUndo}),
    paramRow({.key = "MetaA", .name = "MetaA", .type = kText, .max = 128, .flags = ParamFlag::kHidden}),
    paramRow({.key = "MetaD", .name = "MetaD", .type = kText, .max = 512, .flags = ParamFlag::kHidden}),
    paramRow({.key = "MetaH", .name = "MetaH", .type = kText, .max = 512, .flags = ParamFlag::kHidden}),
    paramRow({.key = "ChLay",
              .name = "Channel Layout",
              .type = k_int,
              .max = 8,
              .flags = ParamFlag::kHostSetting}),
    paramRow({.key = "SurrO",
              .name = "Surround Options",
              .type = k_int,
              .max = 2,
              .def = 1,
              .flags = ParamFlag::kHostSetting}),
    paramRow({.key = "Levels",
              .name = "Levels",
              .type = paramType(k_complex, k_layoutArray),
              .max = 16,
              .flags = ParamFlag::kDisplayOnly}),
    paramRow({.key = "MidiLed", .name = "Midi Activity", .type = k_meter, .max = 1}),
    paramRow({.key = "ChanMet", .name = "ChanMet", .type = k_meter, .max = 9}),
    paramRow({.key = "Rev",
              .name = "Revision",
              .type = k_int,
              .min = AM_ParaMan::kRevision,
              .max = AM_ParaMan::kRevision,
              .def = AM_ParaMan::kRevision}),
    paramRow(
        {.key = "LED", .name = "LED Colour", .type = k_float, .max = 1, .flags = ParamFlag::kContinuous}),
    paramRow({.key = "PAGE",
              .name = "PAGE",
              .type = k_int,
              .max = 128,
              .flags = ParamFlag::kNotify | ParamFlag::kHostSetting}),
    paramRow({.key = "MidiL",
              .name = "MIDI Learn",
              .type = k_int,
              .max = 13,
              .def = 1,
              .flags = ParamFlag::kHidden}),
    paramRow({.key = "MidiT",
              .name = "MIDI Type",
              .type = k_int,
              .max = 3,
              .def = 2,
              .flags = ParamFlag::kHidden}),
    paramRow({.key = "MidiC",
              .name = "MIDI Learn Cmd",
              .type = k_complex,
              .max = 8,
              .flags = ParamFlag::kNotify | ParamFlag::kHidden}),
    paramRow({.key = "PagesOn",
              .name = "Display PAGES",
              .type = k_int,
              .max = 1,
              .flags = ParamFlag::kHostSetting}),
};

// Templates of the rows made per XY axis, per target and per matrix slot; the key and the name
// are formatted in.
constexpr ParamRowFields kAxisSpec = {.type = k_xy,
                                      .min = -100,
                                      .max = 100,
                                      .flags = ParamFlag::kContinuous | ParamFlag::kRamped |
                                               ParamFlag::kAutomatable};
// The kind bits of a target row are stored as they are; the row is no selector.
constexpr ParamRowFields kTargetSpec = {
    .type = k_target, .min = -1, .max = 0, .def = -1, .flags = ParamFlag::kNotify | ParamFlag::sourceKind(1)};
// The amounts of a target: right or up at +50, left or down at -50.
constexpr ParamRowFields kRightSpec = {.type = k_float,
                                       .min = -100,
                                       .max = 100,
                                       .def = 50,
                                       .flags = ParamFlag::kContinuous | ParamFlag::kNotify};
constexpr ParamRowFields kLeftSpec = {.type = k_float,
                                      .min = -100,
                                      .max = 100,
                                      .def = -50,
                                      .flags = ParamFlag::kContinuous | ParamFlag::kNotify};
constexpr ParamRowFields kMeterSpec = {.type = k_meter, .min = 1, .max = 2, .def = 1};
// kSourceSelector is the flag that makes getValueNames answer from a modulation-source table
// instead of a fixed list. A matrix slot uses this template twice, for its source and for its via
// source.
constexpr ParamRowFields kSourceSpec = {.type = k_int,
                                        .flags = ParamFlag::kAutomatable | ParamFlag::kSourceSelector};
// Serves both the depth and the via row of a matrix slot, so a change of range or flags here
// reaches both.
constexpr ParamRowFields kDepthSpec = {.type = k_float,
                                       .min = -100,
                                       .max = 100,
                                       .flags = ParamFlag::kContinuous | ParamFlag::kRamped |
                                                ParamFlag::kAutomatable | ParamFlag::kModTarget};

// A template row under a key and name made at run time, both cut to their fields as a stored
// record's are.
ParamInfo namedRow(ParamRowFields inSpec, const char *inKey, const char *inName) {
    // One byte more than the field length, all zero, so a text cut at the limit still ends in a
    // null. The buffers die with this call, so the returned record has to hold its own copy of
    // both texts.
    char key[kParamKeyLength + 1] = {}, name[kParamLongNameLength + 1] = {};
    std::memcpy(key, inKey, strnlen(inKey, kParamKeyLength));
    std::memcpy(name, inName, strnlen(inName, kParamLongNameLength));
    inSpec.key = key;
    inSpec.name = name;
    return paramRow(inSpec);
}

// Value names of the core list parameters, in the order of their values.
const ValueNameList kSwingBaseNames[] = {
    {"1/64"},      {"1/32"},     {"1/16"},     {"1/8"},      {"1/4"},      {"1/2"},
    {"1/1"},       {"1/32 dot"}, {"1/16 dot"}, {"1/8 dot"},  {"1/4 dot"},  {"1/2 dot"},
    {"1/16 trip"}, {"1/8 trip"}, {"1/4 trip"}, {"1/2 trip"}, {"1/1 trip"}, {"2/1"},
    {"3/1"},       {"4/1"},      {"5/1"},      {"6/1"},      {"7/1"},      {"8/1"}};
const ValueNameList kPatchFormatNames[] = {{"native"}, {"kpr"}, {"kpr extended"}};
const ValueNameList kPatchCompressionNames[] = {{"all modules"}, {"active only"}};
const ValueNameList kChannelLayoutNames[] = {{"auto/surround"}, {"multichannel"},   {"stereo 1+2"},
                                             {"stereo 3+4"},    {"stereo 5+6"},     {"stereo 7+8"},
                                             {"mono"},          {"stereo-surround"}};
const ValueNameList kSurroundNames[] = {{"all channels"}, {"no lfe"}, {"dry c + lfe"}};
const ValueNameList kMidiLearnNames[] = {
    {"none"}, {"normal"},     {"integer"},       {"fine"},     {"octaves"},   {"semitone"}, {"fineSelected"},
    {"page"}, {"pageUpDown"}, {"pageLeftRight"}, {"pageLeft"}, {"pageRight"}, {"pageUp"},   {"pageDown"}};
const ValueNameList kMidiTypeValueNames[] = {
    {"Encoder127"}, {"Encoder64"}, {"Continuous7bit"}, {"Continuous14bit"}};

// Takes the length from the array type, so a name added to a list is counted without a second
// number to keep in step.
template <size_t N> int countOf(const ValueNameList (&)[N]) {
    return static_cast<int>(N);
}

// The same sizes as the maxima of the MetaA, MetaD and MetaH rows in kCoreRows. growMeta writes
// the buffer size into the row, so these numbers win if the two ever differ.
constexpr int kMetaDefaultSizes[AM_ParaMan::kMetaTexts] = {128, 512, 512};

} // namespace

// Negative target and slot counts become 0 and the axis count is clamped, because every later
// index is computed from the three. The order of the body matters: counts first, then the rows,
// then the meta buffers, which write into those rows.
AM_ParaMan::AM_ParaMan(AM_AudioMan *inAudioMan, AM_ParaManServices *inServices, int inAxes, int inTargets,
                       int inMatrixSlots)
    : AM_ParameterInterface(inAudioMan, "PCore: Core"), myServices(inServices),
      myAxes(std::clamp(inAxes, 0, kMaxXYAxes)), myTargets(std::max(inTargets, 0)),
      myMatrixSlots(std::max(inMatrixSlots, 0)), myOwn(std::make_unique<OwnFields>()) {
    typeFlags |= 0x8;
    AM_STD::debugLog("Starting REVISION %d", kRevision);
    // Each axis takes one row of its own plus three per target, each matrix slot five, and the two
    // usage meters stand between them. With 4 axes, 2 targets and 8 slots the XY part is (3 * 2 +
    // 1) * 4 = 28 rows, the meters are 28 and 29, the matrix starts at 30 and the core rows at 30
    // + 40 = 70.
    myOwnCount = (3 * myTargets + 1) * myAxes + 5 * myMatrixSlots + 2 + kCoreParams;
    myMatrixStart = (3 * myTargets + 1) * myAxes + 2;
    myCoreStart = myMatrixStart + 5 * myMatrixSlots;
    setup(0, myOwnCount, 0, 0, 0);
    // One record per axis and target, at axis * myTargets + target, the order in which initOwnRows
    // lays out the target rows. The slot list gets the same length and starts at -1, which is no
    // record's index.
    myOwn->xy.resize(static_cast<size_t>(myAxes * myTargets));
    myXYSlotsWithTargets.assign(myOwn->xy.size(), -1);
    // Must come before the meta buffers are sized: growMeta stores each buffer's size in its row
    // and would index an empty table otherwise.
    initOwnRows();
    setMetaBufferSizes(kMetaDefaultSizes[0], kMetaDefaultSizes[1], kMetaDefaultSizes[2]);
    // The text object is built on a reference to the model, so the model has to be made first.
    myPresetModel = std::make_unique<AM_ParaManPresetModel>(*this);
    myPresetText = std::make_unique<AM_PresetText>(*myPresetModel);
}

AM_ParaMan::~AM_ParaMan() {
    // Each load level keeps its buffers only while it runs: a level still held here is a load
    // that never finished.
    for (int level = getStateLevel(); level > 0; --level)
        AM_STD::debugLog("%d isn't NULL but should be", level);
}

// Lays the rows out in exactly the order that the constructor's counts and getParamValueAddress
// assume; a row added or moved here shifts the address of everything behind it. The two name
// tables hold eight entries, so the axis count must not exceed eight.
void AM_ParaMan::initOwnRows() {
    static const char *const kAxisKeys[] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};
    static const char *const kAxisNames[] = {"X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4"};
    myOwnRows.clear();
    myOwnRows.reserve(static_cast<size_t>(myOwnCount));
    for (int e = 0; e < myAxes; ++e)
        myOwnRows.push_back(namedRow(kAxisSpec, kAxisKeys[e], kAxisNames[e]));

    char key[32], name[64];
    for (int e = 0; e < myAxes; ++e) {
        const bool xAxis = (e % 2) == 0;
        for (int g = 0; g < myTargets; ++g) {
            // Two axes share a pad: axes 0 and 1 are pad 1, axes 2 and 3 pad 2. Keys carry the
            // axis number, names the pad number: axis 3 with target 0 gives MT41 "XY2 TargetY1",
            // ML41 "XY2 Up1" and MR41 "XY2 Down1".
            const int pad = e / 2 + 1;
            std::snprintf(key, sizeof key, "MT%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d TargetX%d" : "XY%d TargetY%d", pad, g + 1);
            myOwnRows.push_back(namedRow(kTargetSpec, key, name));
            std::snprintf(key, sizeof key, "ML%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d Right%d" : "XY%d Up%d", pad, g + 1);
            myOwnRows.push_back(namedRow(kRightSpec, key, name));
            std::snprintf(key, sizeof key, "MR%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d Left%d" : "XY%d Down%d", pad, g + 1);
            myOwnRows.push_back(namedRow(kLeftSpec, key, name));
        }
    }
    // These two rows show the two words of the context's sourcesInUse, in that order.
    myOwnRows.push_back(namedRow(kMeterSpec, "ModU1", "Mod usage1"));
    myOwnRows.push_back(namedRow(kMeterSpec, "ModU2", "Mod usage2"));

    // Slots are numbered from 1 in keys and names but from 0 in the address arithmetic, so
    // "Matrix1" is matrix record 0. The order target, source, depth, via source, via depth is what
    // the modulo 5 in getParamValueAddress decodes.
    for (int s = 1; s <= myMatrixSlots; ++s) {
        std::snprintf(key, sizeof key, "MMT%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Target", s);
        myOwnRows.push_back(namedRow(kTargetSpec, key, name));
        std::snprintf(key, sizeof key, "MMS%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Source", s);
        myOwnRows.push_back(namedRow(kSourceSpec, key, name));
        std::snprintf(key, sizeof key, "MMD%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Depth", s);
        myOwnRows.push_back(namedRow(kDepthSpec, key, name));
        std::snprintf(key, sizeof key, "MMVS%d", s);
        std::snprintf(name, sizeof name, "Matrix%d ViaSrc", s);
        myOwnRows.push_back(namedRow(kSourceSpec, key, name));
        std::snprintf(key, sizeof key, "MMVD%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Via", s);
        myOwnRows.push_back(namedRow(kDepthSpec, key, name));
    }
    myOwnRows.insert(myOwnRows.end(), std::begin(kCoreRows), std::end(kCoreRows));
    // The templates carry no ids, so each row's position becomes its id. The loop runs to
    // myOwnCount and relies on the pushes above having made exactly that many rows.
    for (int i = 0; i < myOwnCount; ++i)
        myOwnRows[static_cast<size_t>(i)].id = i;
}

// Takes a local row number. Rows come straight from the table, except the channel layout, whose
// default depends on the host.
const ParamInfo *AM_ParaMan::getParamInfo(int inIndex) {
    if (inIndex < 0 || inIndex >= myOwnCount)
        return nullptr;
    const ParamInfo &row = myOwnRows[static_cast<size_t>(inIndex)];
    if (inIndex != myCoreStart + kChannelLayout)
        return &row;
    // One host wants the plain stereo pair by default.
    myScratchInfo = row;
    // The default is changed in a scratch copy, so the stored row keeps its own. The next request
    // for this row rewrites the copy, and a caller should not hold on to the pointer for long.
    if (myServices && std::strcmp(myServices->getInfoText(), "Live") == 0)
        myScratchInfo.defaultValue = 2;
    return &myScratchInfo;
}

// Takes a global index and returns how many names start at *outFirst. The early exits with 0 leave
// *outFirst untouched, so callers must go by the count.
int AM_ParaMan::getValueNames(int inIndex, const ValueNameList **outFirst) {
    if (!outFirst || !params_Info || inIndex < 0 || inIndex >= myNumParams)
        return 0;
    const ParamInfo &info = params_Info[inIndex];
    if (paramValueType(info) != k_int)
        return 0;
    // Tested before the owner is looked at, because a selector in any module draws its names from
    // the manager's source tables and not from the module.
    if (info.flags & ParamFlag::kSourceSelector) {
        const bool restricted = (info.flags & ParamFlag::kRestricted) != 0;
        const ModSourceInfo *table = restricted ? myRestrictedSources.get() : myModSources.get();
        const int available = restricted ? myNumRestricted : myNumModSources;
        if (!table)
            return 0;
        *outFirst = reinterpret_cast<const ValueNameList *>(table);
        // Values run from 0 to the maximum, hence the + 1, and the table's length caps the result:
        // a maximum of 40 with 30 sources gives 30 names.
        return std::min(roundParamInt(info.maxValue) + 1, available);
    }
    // Another module's parameter is passed on under that module's local number; a module that
    // cannot be found yields no names.
    if (info.moduleIndex != myModuleIndex) {
        AM_AudioObject *module = moduleOf(inIndex);
        return module ? module->getValueNames(info.indexInModule, outFirst) : 0;
    }
    // XY, meter and matrix rows come out negative here and fall through to the default, which has
    // no names.
    const int core = info.indexInModule - myCoreStart;
    // The list is taken by reference to keep its array type; passed by value it would decay to a
    // pointer and countOf could not deduce the length.
    auto hand = [outFirst](const auto &inList) {
        *outFirst = inList;
        return countOf(inList);
    };
    switch (core) {
    case kSwingBase:
        return hand(kSwingBaseNames);
    case kPatchFormat:
        return hand(kPatchFormatNames);
    case kPatchCompression:
        return hand(kPatchCompressionNames);
    case kChannelLayout:
        return hand(kChannelLayoutNames);
    case kSurroundOptions:
        return hand(kSurroundNames);
    case kMidiLearn:
        return hand(kMidiLearnNames);
    case kMidiType:
        return hand(kMidiTypeValueNames);
    default:
        return 0;
    }
}

// Takes a local row number and walks the row groups in layout order, so each test may assume the
// earlier groups are already ruled out. Null means the row has no value in memory, or that the
// owner of the value is not there yet.
void *AM_ParaMan::getParamValueAddress(int inIndex) {
    if (inIndex < 0 || inIndex >= myOwnCount)
        return nullptr;
    OwnFields &own = *myOwn;
    if (inIndex < myAxes)
        return &own.axes[inIndex];
    // Three rows per record: the target itself, which has no address here, then the right or up
    // amount, then the left or down amount. With 4 axes and 2 targets, row 9 gives rel 5, so
    // record 1 and remainder 2: the down amount of axis 0, target 1.
    if (inIndex < myMatrixStart - 2) {
        const int rel = inIndex - myAxes;
        XYRecord &record = own.xy[static_cast<size_t>(rel / 3)];
        switch (rel % 3) {
        case 1:
            return &record.up;
        case 2:
            return &record.down;
        default:
            return nullptr;
        }
    }
    // The manager's render context comes first and the inherited one is the fallback. With
    // neither, the context-backed rows below have no address, so one fetched that early has to be
    // asked for again later.
    AM_RenderContext *context = myRenderContext ? myRenderContext : myContext;
    if (inIndex < myMatrixStart)
        return context ? &context->sourcesInUse[inIndex - (myMatrixStart - 2)] : nullptr;
    if (inIndex < myCoreStart) {
        // Five rows per slot. With the matrix starting at 30, row 43 gives rel 13, so slot 2 and
        // remainder 3: the via source of "Matrix3". The slot is checked against the context's own
        // count, since the row count was fixed separately in the constructor.
        const int rel = inIndex - myMatrixStart;
        if (!context || !context->matrix || rel / 5 >= context->matrixSlotCount)
            return nullptr;
        AM_MatrixRecord &record = context->matrix[rel / 5];
        switch (rel % 5) {
        case 1:
            return &record.sourceRow;
        case 2:
            return &record.amount;
        case 3:
            return &record.viaRow;
        case 4:
            return &record.viaDepth;
        default:
            return nullptr;
        }
    }
    switch (inIndex - myCoreStart) {
    case kSwingBase:
        return context ? &context->swingRateIndex : nullptr;
    case kSwing:
        return context ? &context->swingAmount : nullptr;
    case kSwingLight:
        return context ? &context->swingSecondHalf : nullptr;
    case kSwingTrigger:
        return context ? &context->swingAnchorValid : nullptr;
    case kSelectModule:
        return &own.selectModule;
    case kPatchFormat:
        return &own.patchFormat;
    case kPatchCompression:
        return &own.patchCompression;
    case kPatchNamed:
        return &own.patchNamed;
    case kPatchFolder:
        return own.patchFolder;
    case kPatchFileName:
        return own.patchFile;
    case kGuiFileName:
        return own.guiFile;
    case kGuiScale:
        return &own.guiScale;
    // The three meta rows are consecutive, so the distance from the first one is the buffer
    // number; growMeta counts the same way in reverse. The address changes when a buffer grows.
    case kMetaAuthor:
    case kMetaDescription:
    case kMetaUsage:
        return metaBuffer(inIndex - myCoreStart - kMetaAuthor);
    case kChannelLayout:
        return context ? &context->channelLayout : nullptr;
    case kSurroundOptions:
        return context ? &context->surroundOptions : nullptr;
    case kMidiActivity:
        return myServices ? myServices->getMidiActivityAddress() : nullptr;
    case kChannelMeter:
        return myServices ? myServices->getChannelMeterAddress() : nullptr;
    case kLedColour:
        return &own.led;
    case kPage:
        return &own.page;
    case kMidiLearn:
        return &own.midiLearn;
    case kMidiType:
        return &own.midiType;
    case kMidiCommand:
        return own.midiCommand;
    case kPagesOn:
        return &own.pagesOn;
    default: // Levels (display data), Revision
        return nullptr;
    }
}

namespace {
// Packs a level into four bits: 0 for a negative level, 1 below 0.001, then 2 to 15 in linear
// steps. A level of 0.5 gives 6.5, cut to 6, plus 2, so 8; a level of 1.0 gives 13 + 2 = 15.
uint8_t levelCode(float inLevel) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // here and never reaches the integer cast.
    if (!(inLevel >= 0.0f))
        return 0;
    if (inLevel < 0.001f)
        return 1;
    // Caps the code at 15; a larger one would spill out of its half of the byte in
    // getParameterData.
    if (inLevel > 1.0f)
        return 15;
    return static_cast<uint8_t>(static_cast<int>(inLevel * 13.0f) + 2);
}
} // namespace

// Only the levels row has data here. The bytes are rebuilt on each call in one shared buffer, so
// an earlier result changes with the next call.
void *AM_ParaMan::getParameterData(int inIndex) {
    if (inIndex != myCoreStart + kLevels) {
        AM_STD::debugLog("AM_ParaMan::getParameterData ( int id ) wrong id!!!|n");
        return nullptr;
    }
    for (int ch = 0; ch < 16; ++ch) {
        const uint8_t in = myServices ? levelCode(myServices->getInputLevel(ch)) : 0;
        const uint8_t out = myServices ? levelCode(myServices->getOutputLevel(ch)) : 0;
        // Input in the upper half, output in the lower: an input of 0.5 and a silent output give
        // codes 8 and 1, so 0x81. Without services both codes are 0.
        myOwn->levels[ch] = static_cast<uint8_t>((in << 4) | out);
    }
    return myOwn->levels;
}

// The two messages handled here still go on to the base class afterwards. A version that arrives
// as a message is stored quietly, so it is not announced a second time.
void AM_ParaMan::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_LoadModulePreset)
        loadModulePreset(inValue, static_cast<const char *>(inData));
    else if (inMessage == AM_Message_PatchVersion)
        setPatchVersion(static_cast<uint32_t>(inValue), true);
    AM_ParameterInterface::receive(inSender, inMessage, inValue, inData);
}

// Announces a version only when it differs from the stored one, and before storing it, so during
// the notification the new value is found in the message and not yet in myPatchVersion.
void AM_ParaMan::setPatchVersion(uint32_t inVersion, bool inQuiet) {
    if (!inQuiet && inVersion != myPatchVersion)
        notify(0, AM_Message_PatchVersion, static_cast<int32_t>(inVersion), nullptr);
    myPatchVersion = inVersion;
}

// --- look-ups --------------------------------------------------------------------------------

const ParamInfo *AM_ParaMan::getGlobalParamInfo(int inIndex) const {
    if (!params_Info || inIndex < 0 || inIndex >= myNumParams)
        return nullptr;
    return &params_Info[inIndex];
}

// Reads params_Info without a check, so the caller must have tested the table and the index first,
// as getValueNames does. The table entry itself may also be null.
AM_AudioObject *AM_ParaMan::moduleOf(int inIndex) const {
    const int module = params_Info[inIndex].moduleIndex;
    if (!myRenderContext || !myRenderContext->moduleTable || module < 0 ||
        module >= myRenderContext->moduleCount)
        return nullptr;
    return myRenderContext->moduleTable[module];
}

// Binds published slot i to the parameter inTable[i], in both directions. The table {12, -1, 7}
// sets slots 0 and 2 and leaves slot 1 as it was. If a parameter is listed twice, both slots lead
// to it but its publishedId keeps the later one.
void AM_ParaMan::setPublishedParams(const int32_t *inTable, const char *const *inNames, int inCount) {
    if (!inTable || !myPublishedMap)
        return;
    const int count = std::min(inCount, myNumPublished);
    for (int i = 0; i < count; ++i) {
        const int d = inTable[i];
        if (d < 0 || d >= myNumParams)
            continue;
        myPublishedMap[i] = d;
        params_Info[d].publishedId = i;
        // A missing or empty name leaves the parameter's long name alone. The zeroed 16-byte
        // buffer keeps a terminator behind the 15 characters copied at most.
        if (inNames && inNames[i] && inNames[i][0]) {
            char name[16] = {};
            std::strncpy(name, inNames[i], 15);
            setParamLongName(params_Info[d], name);
        }
    }
}

// Turns the table into the two plain arrays the other overload takes. The name pointers are
// borrowed and used only during this call; a negative slot count is treated as empty.
void AM_ParaMan::setPublishedParams(const CustomParamTable &inTable) {
    const int count = inTable.getNumSlots();
    std::vector<int32_t> table(size_t(std::max(count, 0)));
    std::vector<const char *> names(table.size());
    for (int slot = 0; slot < count; ++slot) {
        table[size_t(slot)] = inTable.getInternalIDFromPublished(slot);
        names[size_t(slot)] = inTable.getFileNameFromPublished(slot);
    }
    setPublishedParams(table.data(), names.data(), count);
}

// Resolves two reserved words before any real name, so a module called "Current" or "Selected"
// cannot be reached by name. "Selected" falls back to the current module while the selection is 0.
// The result is -1 when nothing matches.
int AM_ParaMan::getModuleIdByName(const char *inName) {
    if (!inName)
        return -1;
    if (std::strcmp(inName, "Current") == 0)
        return myCurrentModule;
    if (std::strcmp(inName, "Selected") == 0)
        return myOwn->selectModule > 0 ? myOwn->selectModule : myCurrentModule;
    const int count = myRenderContext ? myRenderContext->moduleCount : 0;
    if (!myServices || count <= 0)
        return -1;
    // The search begins at the last hit and wraps round, which makes repeated look-ups of one
    // module short: with 5 modules and a last hit of 3 it tries 3, 4, 0, 1, 2. The clamp covers a
    // module count that has shrunk since. Among equal names the one met first wins, so the result
    // can depend on the previous search.
    const int start = std::clamp(myLastModuleFound, 0, count - 1);
    for (int k = 0; k < count; ++k) {
        const int m = (start + k) % count;
        const ModuleInfo *info = myServices->getModuleInfo(m);
        // The comparison is bounded by the field, so a stored name without a terminator is not
        // read past its end. The length test then rejects a longer name that merely agrees with
        // the field over its full width.
        if (info && std::strncmp(info->longName, inName, sizeof info->longName) == 0 &&
            std::strlen(inName) < sizeof info->longName) {
            myLastModuleFound = m;
            return m;
        }
    }
    return -1;
}

// Searches the module's own stretch of params_Info by long name and returns a global index, or -1.
int AM_ParaMan::findParameterInModule(int inModuleIndex, const char *inName) {
    if (!inName || !params_Info || !myRenderContext || inModuleIndex < 0 ||
        inModuleIndex >= myRenderContext->moduleCount)
        return -1;
    AM_AudioObject *module = myRenderContext->moduleTable[inModuleIndex];
    if (!module || module->getNumParams() <= 0)
        return -1;
    const int first = module->getParamBase();
    // Cut to the rows that really exist behind the module's base, so the loop stays inside
    // params_Info; a base beyond the end makes the count negative and ends the search.
    const int count = std::min(module->getNumParams(), myNumParams - first);
    if (first < 0 || count <= 0)
        return -1;
    // The remembered hit is a global index and counts only if it lies in this module's stretch.
    // With a base of 100, 10 parameters and a last hit of 107, the order is 107 to 109, then 100
    // to 106.
    const int start =
        (myLastParamFound >= first && myLastParamFound < first + count) ? myLastParamFound : first;
    for (int k = 0; k < count; ++k) {
        const int p = first + (start - first + k) % count;
        if (std::strcmp(params_Info[p].longName, inName) == 0) {
            myLastParamFound = p;
            return p;
        }
    }
    return -1;
}

// --- meta texts ------------------------------------------------------------------------------

char *AM_ParaMan::metaBuffer(int inWhich) const {
    // The pointer returned below belongs to the manager and is valid only until growMeta replaces
    // that buffer.
    if (inWhich < 0 || inWhich >= kMetaTexts)
        return nullptr;
    return myOwn->meta[inWhich].get();
}

const char *AM_ParaMan::getMetaText(int inWhich) const {
    return metaBuffer(inWhich);
}

// Grows a buffer while keeping its text; it never shrinks one. inWhich is not checked here, so
// callers must pass a valid number.
void AM_ParaMan::growMeta(int inWhich, int inSize) {
    OwnFields &own = *myOwn;
    // The second condition forces an allocation when the recorded size would do but no buffer has
    // been made yet.
    if (inSize <= own.metaSize[inWhich] && own.meta[inWhich])
        return;
    // The 16 extra zero bytes are not counted in metaSize, so a text that fills the whole stated
    // size still ends in a null.
    auto grown = std::make_unique<char[]>(static_cast<size_t>(inSize) + 16);
    std::memset(grown.get(), 0, static_cast<size_t>(inSize) + 16);
    if (own.meta[inWhich])
        std::memcpy(grown.get(), own.meta[inWhich].get(), static_cast<size_t>(own.metaSize[inWhich]));
    // Frees the old buffer, so this has to follow the copy above, and the new address has to be
    // passed on below.
    own.meta[inWhich] = std::move(grown);
    own.metaSize[inWhich] = inSize;
    // The descriptor and the value address follow the buffer, so nobody copies more than it holds
    // or keeps the freed one.
    const int local = myCoreStart + kMetaAuthor + inWhich;
    myOwnRows[static_cast<size_t>(local)].maxValue = static_cast<float>(inSize);
    // The manager's own row is always updated; the global table and the value address follow only
    // once that table exists, under the local number plus the parameter base.
    if (params_Info) {
        const int global = myParamBase + local;
        params_Info[global].maxValue = static_cast<float>(inSize);
        myValues.setValueAddress(global, own.meta[inWhich].get());
    }
}

void AM_ParaMan::setMetaBufferSizes(int inAuthor, int inDescription, int inUsage) {
    const int sizes[kMetaTexts] = {inAuthor, inDescription, inUsage};
    // A size of 0 or less is raised to 1 so that each text has a buffer to point to. Sizes below
    // the present ones change nothing.
    for (int k = 0; k < kMetaTexts; ++k)
        growMeta(k, std::max(sizes[k], 1));
}

// Replaces a text, growing its buffer first if needed: 600 characters in a 512-byte buffer raise
// the size and the row's maximum to 601, while 100 characters leave both at 512. A null text
// empties it. inText must not point into the stored buffer, which is cleared before the copy.
void AM_ParaMan::setMetaText(int inWhich, const char *inText) {
    if (inWhich < 0 || inWhich >= kMetaTexts)
        return;
    const size_t length = inText ? std::strlen(inText) : 0;
    growMeta(inWhich, static_cast<int>(length) + 1);
    OwnFields &own = *myOwn;
    // Clears the whole buffer and not just the new length, so a shorter text leaves nothing of the
    // old one behind and is terminated without a further write.
    std::memset(own.meta[inWhich].get(), 0, static_cast<size_t>(own.metaSize[inWhich]));
    if (length)
        std::memcpy(own.meta[inWhich].get(), inText, length);
}
