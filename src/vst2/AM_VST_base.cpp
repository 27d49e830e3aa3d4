/*
 * Answers a VST 2.4 host's calls by translating them into calls on one audio manager. Construction
 * picks the edition from the plug-in's file name, makes the audio manager for it and declares
 * parameters, channels and flags to the host. After that a host index is resolved to a descriptor,
 * and values are converted between the host's normalised scale and the engine's plain one. Changes
 * made by the host are noticed to the editor, while changes made by the engine come in through a
 * callback and refresh the editor without telling the host. The entry functions at the end wrap
 * these methods in a guard that has a fallback result for each.
 */
#include "vst2/AM_VST_base.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "platform/ModulePath.h"
#include "product/AM_HostCallGuard.h"
#include "product/AM_RestoreClock.h"
#include "product/AM_StateChunk.h"
#include "product/Kestrel_AudioMan.h"

using AM_StateChunk::copyToHost;

namespace {

std::unique_ptr<AM_AudioMan> makeProductAudioMan(PluginId inId) {
    return createProductAudioMan(inId);
}

// Null selects the product's own audio manager. The release store and the constructor's acquire
// load make sure that whatever the setting thread prepared before the store is visible to the
// thread that makes an effect.
std::atomic<AM_VST_base::AudioManFactory> theFactory{nullptr};

bool contains(std::string_view inText, const char *inPart) {
    return inText.find(inPart) != std::string_view::npos;
}

} // namespace

// The tests are case-sensitive and run in order, and a later match overrides an earlier one.
// "KestrelRevVX.so" first becomes the KRev edition with instrument off, then the VX edition with
// instrument on again, so reordering the blocks changes the result for names with several marks.
AM_VST_EditionChoice chooseEditionFromPath(std::string_view inPath) {
    const size_t slash = inPath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? inPath : inPath.substr(slash + 1);
    // The first character plays no part (so "ipit.so" stays the full edition).
    if (!name.empty())
        name.remove_prefix(1);
    AM_VST_EditionChoice choice{AM_Edition::kKestrel2, true, false};
    if (contains(name, "_2io")) {
        choice.forceStereo = true;
        AM_STD::debugLog("Force Stereo");
    }
    if (contains(name, "ipit")) {
        choice.id = AM_Edition::kPipit;
        AM_STD::debugLog("Kestrel goes Pipit");
    }
    if (contains(name, "Rev") || contains(name, "rev")) {
        choice.id = AM_Edition::kKRev;
        choice.instrument = false;
        AM_STD::debugLog("Kestrel goes KRev");
    }
    if (contains(name, "estrelize")) {
        choice.id = AM_Edition::kKestrelize;
        choice.instrument = false;
        AM_STD::debugLog("Kestrel goes Kestrelize");
    }
    // Sets instrument explicitly because a preceding match may have cleared it.
    if (contains(name, "VX")) {
        choice.id = AM_Edition::kKestrelVX;
        choice.instrument = true;
        AM_STD::debugLog("Kestrel goes VX");
    }
    return choice;
}

// Affects only effects constructed afterwards, since the constructor reads the factory once. Null
// goes back to the product's own.
void AM_VST_base::setAudioManFactory(AudioManFactory inFactory) {
    theFactory.store(inFactory, std::memory_order_release);
}

// The order matters. The edition comes first because the unique id, the audio manager and the
// channel layout all depend on it, and the host's name is handed over before init.
AM_VST_base::AM_VST_base(vst2::HostCallback inHost) : vst2::Vst2Effect(inHost, 1, 1) {
    myEdition = chooseEditionFromPath(findPluginPath());
    setUniqueID(int32_t(myEdition.id));
    setVersion(AM_Edition::kVersion);

    AudioManFactory factory = theFactory.load(std::memory_order_acquire);
    myAudioMan = factory ? factory(myEdition.id) : makeProductAudioMan(myEdition.id);
    myAudioMan->setHostCallback(&parameterChangedCallback, this);

    const int32_t level = getCurrentProcessLevel();
    noteProcessLevel(level);
    // A level below kUser tells nothing about the calling thread, so the render mode starts at -1,
    // the value processReplacing also uses for levels outside its known ones.
    if (level < vst2::ProcessLevel::kUser) {
        AM_STD::debugLog("AM_VST_base getCurrentProcessLevel() < 1");
        myAudioMan->setRenderMode(-1);
    } else {
        myAudioMan->setRenderMode(0);
    }
    takeHostName();
    myAudioMan->init();
    // Only published parameters count for the host. The internal ones stay reachable through
    // indexes from kInternalIndexBase on.
    setNumParams(myAudioMan->getNumParameters(true));
    setUpChannels();

    // Until an arrangement is queried or set, mapBuffers passes just the first two channels on
    // each side.
    myArrangementNegotiated = false;
    setFlag(vst2::EffectFlag::kCanReplacing, true);
    const AM_PluginInfo &info = *myAudioMan->getPluginInfo();
    AM_STD::debugLog("LATENCY %s:%d", info.productName, info.latency);
    setInitialDelay(info.latency);
    setFlag(vst2::EffectFlag::kIsSynth, myEdition.instrument);
    setFlag(vst2::EffectFlag::kNoSoundInStop, false);
    setFlag(vst2::EffectFlag::kProgramChunks, true);
    // Makes the first block ask the host for its level again, so an offline host gets render mode
    // 1 there although the constructor chose 0.
    myProcessLevelFlag.store(1, std::memory_order_relaxed);
    // setChunk hands this time to isProjectRestore when a state arrives.
    myMadeMs = AM_RestoreClock::nowMs();
}

AM_VST_base::~AM_VST_base() {
    try {
        // Saves only while the instance count is exactly 1. The try block is needed because a
        // destructor is noexcept by default, and an exception leaving it would terminate the
        // host's process.
        if (myAudioMan && myAudioMan->getInstanceCount() == 1)
            myAudioMan->saveSettings();
    } catch (...) {
        // Settings that cannot be written must not keep the host from closing the instance.
    }
}

// Returns the bare file name and, as a side effect, stores the folder with its closing slash:
// "/usr/lib/vst/Kestrel.so" gives "Kestrel.so" and "/usr/lib/vst/". A path without a slash comes
// back whole and leaves the folder empty.
std::string AM_VST_base::findPluginPath() {
    const std::string path = AM_Platform::modulePath();
    const size_t slash = path.find_last_of('/');
    myPluginFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AM_VST_base::takeHostName() {
    char name[vst2::kVendorTextSize] = {};
    if (getHostProductString(name)) {
        myAudioMan->setInfoText(name);
        return;
    }
    // Without an answer the host program's own name stands in, without a ".exe" ending.
    std::string own = program_invocation_short_name ? program_invocation_short_name : "";
    // Cuts at the first ".exe" wherever it stands, so "Host.exe.bin" becomes "Host" too.
    const size_t exe = own.find(".exe");
    if (exe != std::string::npos)
        own.resize(exe);
    myAudioMan->setInfoText(own.c_str());
}

// Gives setSpeakerArrangement the type for the plug-in's own channel count when it turns down the
// host's. Counts of 9 to 11 share one type, so the type alone does not tell the exact count.
int32_t AM_VST_base::arrangementTypeFor(int32_t inChannels) {
    using namespace vst2::Speaker;
    switch (inChannels) {
    case 1:
        return kMono;
    case 2:
        return kStereo;
    case 3:
        return kMusic30;
    case 4:
        return kMusic40;
    case 5:
        return k50;
    case 6:
        return k51;
    case 7:
        return kMusic70;
    case 8:
        return kMusic71;
    case 9:
    case 10:
    case 11:
        return kMusic81;
    case 12:
        return k102;
    default:
        return kUserDefined;
    }
}

// Both arrangements are emptied first, so without a host callback they stay empty and the channel
// counts are not touched.
void AM_VST_base::setUpChannels() {
    myInputArrangement.allocate(vst2::Speaker::kEmpty, 0);
    myOutputArrangement.allocate(vst2::Speaker::kEmpty, 0);
    if (!getHostCallback())
        return;
    const AM_PluginInfo &info = *myAudioMan->getPluginInfo();
    // Here a bus is two channels whatever the engine's own width: with forceStereo, one input bus
    // of 6 channels is declared as 2 inputs, not 6.
    if (myEdition.forceStereo || info.channelsPerBus == 2) {
        setNumInputs(info.numInputBuses * 2);
        setNumOutputs(info.numOutputBuses * 2);
        myInputArrangement.allocate(vst2::Speaker::kStereo, info.numInputBuses * 2);
        myOutputArrangement.allocate(vst2::Speaker::kStereo, 2);
        return;
    }
    // One bus of 6 channels is declared as 6 host channels.
    const int32_t inputs = info.numInputBuses * info.channelsPerBus;
    const int32_t outputs = info.numOutputBuses * info.channelsPerBus;
    setNumInputs(inputs);
    setNumOutputs(outputs);
    int32_t type = vst2::Speaker::kUserDefined;
    if (info.channelsPerBus <= 2)
        type = vst2::Speaker::kStereo;
    else if (info.channelsPerBus == 6 || info.channelsPerBus == 8)
        type = vst2::Speaker::k51;
    else
        AM_STD::debugLog("WRONG NUMBER OF CHANNELS - FLEASE FIX!");
    myInputArrangement.allocate(type, inputs);
    myOutputArrangement.allocate(type, outputs);
}

// --- parameters ---------------------------------------------------------------------------------

ParamInfo *AM_VST_base::descriptor(int32_t inHostIndex) const {
    // Host indexes form two ranges: those below kInternalIndexBase are published positions, those
    // from it on are internal ones with the base added, so base + 3 looks up internal 3. Callers
    // take null as "no such parameter" and then address the engine by the descriptor's id, not by
    // the host's index.
    if (!myAudioMan || inHostIndex < 0)
        return nullptr;
    const bool published = inHostIndex < kInternalIndexBase;
    ParamInfo *info =
        myAudioMan->getParameterInfo(published ? inHostIndex : inHostIndex - kInternalIndexBase, published);
    // Data blocks have no single value a host could automate.
    if (!info || paramValueType(*info) == k_complex)
        return nullptr;
    return info;
}

// A plain function for the audio manager to call. inUser is the effect pointer the constructor
// registered with it.
int32_t AM_VST_base::parameterChangedCallback(int32_t inOpcode, int32_t inValue, void *inUser) {
    if (inUser)
        static_cast<AM_VST_base *>(inUser)->parameterChanged(inOpcode, inValue);
    return 0;
}

void AM_VST_base::parameterChanged(int32_t inOpcode, int32_t inIndex) {
    // Only opcode 1 is a parameter change here. The index that comes with it is an internal one,
    // hence the lookups with published set to false.
    if (inOpcode != 1 || !myAudioMan)
        return;
    const ParamInfo *info = myAudioMan->getParameterInfo(inIndex, false);
    if (!info || paramValueType(*info) == k_complex)
        return;
    // The engine already holds the value: the editor shows it as the engine keeps it, and the
    // engine is not set again through a normalised float, which would move it (and apply it a
    // second time). The host is not told.
    refreshEditorParameter(AM_HostParameters::hostIdOf(*info, kInternalIndexBase),
                           myAudioMan->getParameter(inIndex, false));
}

// The flag is only ever raised here. Construction and resume pass the level the host gives at that
// moment, and an answer of kUser shows that the host tells its threads apart.
void AM_VST_base::noteProcessLevel(int32_t inLevel) {
    if (inLevel == vst2::ProcessLevel::kUser)
        myHostNamesThreads.store(true, std::memory_order_relaxed);
}

// The engine holds the host's automation for the next block when it comes on the audio thread
// while audio is stopped, but knows that thread only from its first callback on, and a host's
// first callback sets parameters before it hands over events or the block. A host that tells its
// threads apart says which one calls; other hosts' first automation takes the ordinary path.
void AM_VST_base::takeAudioThreadFromHost() {
    // The host is asked for its level only if the thread is not yet known and audio is stopped,
    // which keeps ordinary automation free of an extra host call. Relaxed order is enough, as the
    // flag guards no other data.
    if (!myHostNamesThreads.load(std::memory_order_relaxed) || myAudioMan->onAudioThread() ||
        myAudioMan->isAudioRunning())
        return;
    if (getCurrentProcessLevel() == vst2::ProcessLevel::kRealtime)
        myAudioMan->markAudioThread();
}

// Takes a normalised value and stores the plain one. The audio thread has to be marked before the
// engine is set, because the engine treats automation by the thread it comes on. The notice comes
// last, so that the editor hears of a value the engine already has.
void AM_VST_base::setParameter(int32_t inIndex, float inValue) {
    const ParamInfo *info = descriptor(inIndex);
    if (!info)
        return;
    takeAudioThreadFromHost();
    myAudioMan->setParameter(info->id, AM_HostParameters::toPlain(*info, inValue), false);
    noticeParameter(info->id);
}

// The reverse of setParameter: the plain value is read by id and normalised. An unknown index or a
// data block reads as 0.
float AM_VST_base::getParameter(int32_t inIndex) {
    const ParamInfo *info = descriptor(inIndex);
    return info ? float(AM_HostParameters::toNormalised(*info, myAudioMan->getParameter(info->id, false))) : 0.0f;
}

bool AM_VST_base::canParameterBeAutomated(int32_t inIndex) {
    // Answers no for unknown indexes and for data blocks, since descriptor gives null for both.
    return descriptor(inIndex) != nullptr;
}

void AM_VST_base::getParameterName(int32_t inIndex, char *outText) {
    const ParamInfo *info = descriptor(inIndex);
    if (!myAudioMan) {
        copyToHost(outText, vst2::kParamTextSize, "empty");
        return;
    }
    // The short name may fill all its kParamKeyLength bytes without a closing zero; the extra
    // zeroed byte ends the text. An unknown index yields an empty name.
    char key[kParamKeyLength + 1] = {};
    if (info)
        std::memcpy(key, info->shortName, kParamKeyLength);
    copyToHost(outText, vst2::kParamTextSize, key);
}

void AM_VST_base::getParameterDisplay(int32_t inIndex, char *outText) {
    if (!myAudioMan) {
        copyToHost(outText, vst2::kParamTextSize, "empty");
        return;
    }
    const ParamInfo *info = descriptor(inIndex);
    char text[48];
    // Shows the plain engine value, not the normalised one the host sends. An unknown index shows
    // "0.00".
    std::snprintf(text, sizeof text, "%.2f", info ? double(myAudioMan->getParameter(info->id, false)) : 0.0);
    copyToHost(outText, vst2::kParamTextSize, text);
}

void AM_VST_base::getParameterLabel(int32_t inIndex, char *outText) {
    copyToHost(outText, vst2::kParamTextSize, "unit");
}

// --- programs -----------------------------------------------------------------------------------

void AM_VST_base::setProgram(int32_t inProgram) {
    // Only the number is kept; no state is loaded by it.
    myProgram = inProgram;
}

void AM_VST_base::setProgramName(const char *inName) {
    // An unchanged name causes neither a write nor a notice to the editor. Names that differ only
    // after the first kProgramNameCapacity - 1 characters count as the same.
    if (std::strncmp(inName, myProgramName.read().c_str(), kProgramNameCapacity - 1) == 0)
        return;
    myProgramName.write(inName);
    noticeProgramName();
}

void AM_VST_base::getProgramName(char *outName) {
    const std::string name = myProgramName.read();
    // A name that fits goes out whole. A longer one is cut to 20 characters followed by "...", and
    // the four bytes copied at position 20 include the closing zero, so the text takes 24 bytes.
    if (name.size() <= vst2::kProgramNameSize - 1) {
        copyToHost(outName, vst2::kProgramNameSize, name.c_str());
        return;
    }
    char cut[vst2::kProgramNameSize];
    std::memcpy(cut, name.data(), 20);
    std::memcpy(cut + 20, "...", 4);
    copyToHost(outName, vst2::kProgramNameSize, cut);
}

bool AM_VST_base::getProgramNameIndexed(int32_t inCategory, int32_t inIndex, char *outText) {
    // Every index answers with the current program's name.
    getProgramName(outText);
    return true;
}

// Unlike setProgramName, this tells the host and not the editor, and writes without comparing. It
// suits changes the editor made itself; the MIDI program change posts its own preset notice
// afterwards.
void AM_VST_base::setProgramNameAndUpdate(const char *inName) {
    myProgramName.write(inName, vst2::kProgramNameSize);
    updateDisplay();
}

// --- the state chunk ----------------------------------------------------------------------------

intptr_t AM_VST_base::getChunk(void **outData, bool inIsPreset) {
    if (!myAudioMan)
        return 0;
    // The host reads the chunk after this call returns: it gets a copy of its own, which stays
    // as it is until its next getChunk, whatever other threads ask of the state meanwhile.
    const std::string name = myProgramName.read();
    // The program line goes only into a bank chunk, from which setChunk can read the name back. A
    // preset chunk is made without it.
    const std::string line = AM_StateChunk::programLine(name.c_str());
    const bool any = myAudioMan->copyState(myChunk, inIsPreset ? nullptr : line.c_str());
    *outData = any ? myChunk.data() : nullptr;
    AM_STD::debugLog("%s - outSize %d", name.c_str(), int(myChunk.size()));
    return any ? intptr_t(myChunk.size()) : 0;
}

// Returns 1 for an accepted chunk and 0 for a refused one. inIsPreset is not consulted: both kinds
// take the same path, and the text itself shows whether there is a program name.
intptr_t AM_VST_base::setChunk(void *inData, intptr_t inSize, bool inIsPreset) {
    if (!myAudioMan)
        return 0;
    // Hosts may rely on an empty chunk being accepted; an absurd size is refused.
    if (!inData || inSize <= 8)
        return 1;
    // The length is passed on as an int, so a larger size would be cut by the cast.
    if (inSize > intptr_t(INT32_MAX))
        return 0;
    const bool project = AM_RestoreClock::isProjectRestore(myMadeMs, true);
    const auto *text = static_cast<const char *>(inData);
    char name[AM_StateChunk::kMaxProgramLineName + 1];
    // A chunk without a program name leaves the current one standing.
    if (AM_StateChunk::readProgramName(text, size_t(inSize), name, sizeof name)) {
        setProgramName(name);
        updateDisplay();
    }
    myAudioMan->setState(text, int(inSize), project ? 1 : 0);
    // Posted after setState, so that an editor acting on the notice finds the new state.
    noticePresetChanged();
    return 1;
}

// --- pins and arrangements ----------------------------------------------------------------------

bool AM_VST_base::getInputProperties(int32_t inIndex, vst2::VstPinProperties *outProperties) {
    if (!myAudioMan)
        return true;
    const AM_PluginInfo &info = *myAudioMan->getPluginInfo();
    // Pins are numbered across all buses: two buses of two channels accept 0 to 3.
    if (inIndex < 0 || inIndex >= info.numInputBuses * info.channelsPerBus)
        return false;
    char text[96];
    std::snprintf(text, sizeof text, "In%d", int(inIndex));
    copyToHost(outProperties->label, vst2::kPinLabelSize, text);
    // Six characters of the product name and one digit: "Kestrel" with index 0 becomes "Kestre0".
    std::snprintf(text, sizeof text, "%.6s%c", info.productName, char('0' + inIndex));
    copyToHost(outProperties->shortLabel, vst2::kPinShortLabelSize, text);
    outProperties->flags = vst2::PinFlag::kIsActive | vst2::PinFlag::kIsStereo;
    return true;
}

bool AM_VST_base::getOutputProperties(int32_t inIndex, vst2::VstPinProperties *outProperties) {
    if (!myAudioMan)
        return true;
    const AM_PluginInfo &info = *myAudioMan->getPluginInfo();
    if (inIndex < 0 || inIndex >= info.numOutputBuses * info.channelsPerBus)
        return false;
    char text[96];
    // Output labels count from 1 where input labels count from 0: index 0 of "Kestrel" gives
    // "OutKestrel1" and the short label "Kestre1".
    std::snprintf(text, sizeof text, "Out%.32s%d", info.productName, int(inIndex + 1));
    copyToHost(outProperties->label, vst2::kPinLabelSize, text);
    std::snprintf(text, sizeof text, "%.6s%c", info.productName, char('1' + inIndex));
    copyToHost(outProperties->shortLabel, vst2::kPinShortLabelSize, text);
    outProperties->flags = vst2::PinFlag::kIsActive | vst2::PinFlag::kIsStereo;
    return true;
}

bool AM_VST_base::getSpeakerArrangement(vst2::VstSpeakerArrangement **outInput,
                                        vst2::VstSpeakerArrangement **outOutput) {
    *outInput = myInputArrangement.get();
    *outOutput = myOutputArrangement.get();
    // The host now holds pointers to the effect's own arrangements, not copies. Even this query
    // switches mapBuffers from the first two channels to the stored channel counts.
    myArrangementNegotiated = true;
    return true;
}

bool AM_VST_base::setSpeakerArrangement(vst2::VstSpeakerArrangement *inInput,
                                        vst2::VstSpeakerArrangement *inOutput) {
    if (!myAudioMan)
        return true;
    if (!inInput || !inOutput)
        return false;
    // Set even if a side is refused below, because the replacement stored for it then governs the
    // mapping.
    myArrangementNegotiated = true;
    const int32_t perBus = myAudioMan->getPluginInfo()->channelsPerBus;
    bool refused = false;
    // Each side is judged by itself. With 2 channels per bus, an offer of 6 in and 2 out stores
    // stereo for the input, copies the output as offered and returns false. Fewer channels than
    // the bus has are accepted: with 1, mapBuffers uses the single buffer for both slots.
    auto take = [&](vst2::SpeakerArrangementBuffer &ioStored, const vst2::VstSpeakerArrangement &inHost) {
        if (inHost.numChannels > perBus || inHost.numChannels < 0) {
            ioStored.allocate(arrangementTypeFor(perBus), perBus);
            refused = true;
        } else {
            ioStored.copyFrom(inHost);
        }
    };
    take(myInputArrangement, *inInput);
    take(myOutputArrangement, *inOutput);
    AM_STD::debugLog("resulting in SpeakerArrangement %d - %d", myInputArrangement.channels(),
                     myOutputArrangement.channels());
    return !refused;
}

// --- names --------------------------------------------------------------------------------------

bool AM_VST_base::getEffectName(char *outName) {
    copyToHost(outName, vst2::kEffectNameSize,
               myAudioMan ? myAudioMan->getPluginInfo()->productName : "empty fx");
    return true;
}

bool AM_VST_base::getVendorString(char *outText) {
    if (!myAudioMan) {
        copyToHost(outText, vst2::kVendorTextSize, (std::string(AM_Edition::kMaker) + " fx").c_str());
        return true;
    }
    // The maker field may be filled to its last byte without a closing zero, so the copy has one
    // zeroed byte more.
    char maker[sizeof(AM_PluginInfo::maker) + 1] = {};
    std::memcpy(maker, myAudioMan->getPluginInfo()->maker, sizeof(AM_PluginInfo::maker));
    copyToHost(outText, vst2::kVendorTextSize, maker);
    return true;
}

bool AM_VST_base::getProductString(char *outText) {
    // One byte longer than the field, for the same reason as in getVendorString.
    char name[sizeof(AM_PluginInfo::displayName) + 1] = {};
    if (myAudioMan)
        std::memcpy(name, myAudioMan->getPluginInfo()->displayName, sizeof(AM_PluginInfo::displayName));
    copyToHost(outText, vst2::kVendorTextSize, myAudioMan ? name : "empty fx");
    return true;
}

int32_t AM_VST_base::getVendorVersion() {
    return AM_Edition::kVersion;
}

// Compares whole strings, case included. Anything not listed gets -1, a definite no, rather than
// 0, which in VST 2.4 means "don't know".
int32_t AM_VST_base::canDo(const char *inText) {
    static constexpr const char *kYes[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                           "2in2out",          "plugAsChannelInsert", "plugAsSend"};
    for (const char *yes : kYes)
        if (std::strcmp(inText, yes) == 0)
            return 1;
    return -1;
}

// --- the guarded ways in ------------------------------------------------------------------------

intptr_t AM_VST_base::dispatchEntry(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr,
                                    float inOpt) {
    // The fallback result is 0, so a failed call looks to the host like an opcode that was not
    // handled.
    return guardHostCall<intptr_t>(0, [&] { return dispatch(inOpcode, inIndex, inValue, inPtr, inOpt); });
}

void AM_VST_base::processEntry(float **inInputs, float **outOutputs, int32_t inFrames) {
    guardHostCallVoid([&] { processReplacing(inInputs, outOutputs, inFrames); },
                      [&] {
                          // The fallback fills the declared outputs with silence, so the host does
                          // not play what a broken-off block left in them. It repeats the checks
                          // on its arguments because processReplacing may not have got past its
                          // own, and it skips null channels.
                          if (!outOutputs || inFrames <= 0)
                              return;
                          for (int32_t c = 0; c < myEffect.numOutputs; ++c)
                              if (outOutputs[c])
                                  std::fill_n(outOutputs[c], inFrames, 0.0f);
                      });
}

void AM_VST_base::setParameterEntry(int32_t inIndex, float inValue) {
    // There is no result to report, so the fallback does nothing.
    guardHostCallVoid([&] { setParameter(inIndex, inValue); }, [] {});
}

float AM_VST_base::getParameterEntry(int32_t inIndex) {
    // The fallback of 0 is the same value getParameter gives for an unknown index.
    return guardHostCall<float>(0.0f, [&] { return getParameter(inIndex); });
}
