/*
 * Presents the engine's parameters, modules and program list to a VST 3 host and keeps the host,
 * the engine and the editor view in step. initialize makes a temporary audio manager and publishes
 * from it; later a message from the processor can carry a token, through which the controller
 * switches to the shared manager. Value changes pass through setParamNormalized, which stores them
 * and informs the view, while whole states are re-read from the engine in one pass. The view and
 * the manager are released in that order, because the view may still be using the manager.
 */
#include "AM_VST3/AM_VST3_Controller.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "foundation/AM_STD.h"
#include "platform/TextConversion.h"
#include "product/AM_HostCallGuard.h"
#include "product/AM_RestoreClock.h"
#include "product/Kestrel_AudioMan.h"

namespace Result = vst3::Result;
using vst3::BusDirection;
using vst3::char16;
using vst3::copyText16;
using vst3::IAttributeList;
using vst3::IBStream;
using vst3::IComponentHandler;
using vst3::IMessage;
using vst3::IPlugView;
using vst3::kNoProgramListId;
using vst3::kRootUnitId;
using vst3::MediaType;
using vst3::Parameter;
using vst3::ParameterInfo;
using vst3::ParamID;
using vst3::ParamValue;
using vst3::ProgramListInfo;
using vst3::String128;
using vst3::tresult;
using vst3::UnitInfo;

namespace {

// Both factories are shared by all controllers of the process, and the release stores pair with
// acquire loads where they are used. Without a manager factory createProductAudioMan is used;
// without a view factory createView returns null.
std::atomic<AM_VST3_Controller::AudioManFactory> theAudioManFactory{nullptr};
std::atomic<AM_VST3_ViewFactory> theViewFactory{nullptr};

ParameterInfo plainInfo(ParamID inId, const char16 *inTitle, const char16 *inShortTitle,
                        const char16 *inUnits, int32_t inStepCount, int32_t inFlags, int32_t inUnitId) {
    // Value initialisation gives the fields not set below their defaults, so the host does not
    // read indeterminate values from them.
    ParameterInfo info{};
    info.id = inId;
    copyText16(info.title, inTitle);
    copyText16(info.shortTitle, inShortTitle);
    copyText16(info.units, inUnits);
    info.stepCount = inStepCount;
    info.flags = inFlags;
    info.unitId = inUnitId;
    return info;
}

// A module's long name as a unit name: at most 24 characters.
std::u16string unitName(const ModuleInfo *inModule) {
    if (!inModule)
        return {};
    // strnlen stops at the end of the array, so a long name that fills it without a terminator is
    // not read past its end. The limit below counts UTF-16 units after conversion, not bytes: a
    // name of 30 units keeps its first 24.
    std::u16string name = AM_Platform::utf8ToUtf16(
        std::string_view(inModule->longName, strnlen(inModule->longName, sizeof inModule->longName)));
    if (name.size() > size_t(AM_VST3_Controller::kUnitNameLength))
        name.resize(size_t(AM_VST3_Controller::kUnitNameLength));
    return name;
}

// Copes with a null message and with a message that has no id; both simply do not match.
bool isMessage(IMessage *inMessage, const char *inId) {
    const char *id = inMessage ? inMessage->getMessageID() : nullptr;
    return id && std::strcmp(id, inId) == 0;
}

} // namespace

void AM_VST3_Controller::setAudioManFactory(AudioManFactory inFactory) {
    theAudioManFactory.store(inFactory, std::memory_order_release);
}

void AM_VST3_Controller::setViewFactory(AM_VST3_ViewFactory inFactory) {
    theViewFactory.store(inFactory, std::memory_order_release);
}

AM_VST3_Controller::AM_VST3_Controller(PluginId inEdition) : myEdition(inEdition) {}

// Covers a controller destroyed without terminate. After terminate both calls find null members
// and do nothing.
AM_VST3_Controller::~AM_VST3_Controller() {
    releaseView();
    releaseAudioMan();
}

// --- life cycle ------------------------------------------------------------------------------------

tresult AM_VST3_Controller::initialize(FUnknown *inContext) {
    return guardHostCall(Result::kInternalError, [&] {
        AM_STD::debugLog("INIT VST3 Controller");
        const tresult result = EditController::initialize(inContext);
        if (result != Result::kOk)
            return result;
        // publish reads the parameters and modules from a manager, so one has to exist before it
        // runs. The shared manager only arrives later, by message.
        if (!myAudioMan)
            createTemporaryAudioMan();
        publish();
        return Result::kOk;
    });
}

void AM_VST3_Controller::createTemporaryAudioMan() {
    AM_STD::debugLog("AudioMan IS NULL IN VST3 CONTROLLER., Creating temporary.");
    const AudioManFactory factory = theAudioManFactory.load(std::memory_order_acquire);
    std::unique_ptr<AM_AudioMan> made =
        factory ? factory(myEdition) : std::unique_ptr<AM_AudioMan>(createProductAudioMan(myEdition));
    // init runs before the callback is installed, so changes made during it are not reported here.
    // A change reported before myAudioMan is set below is dropped by the null check in
    // onAudioManParameterChanged.
    made->init();
    made->setHostCallback(&parameterChangedCallback, this);
    myAudioMan = std::move(made);
    myTemporary = true;
    // loadChunk later passes this time to AM_RestoreClock to decide whether a state counts as a
    // project restore.
    myMadeMs = AM_RestoreClock::nowMs();
}

void AM_VST3_Controller::releaseAudioMan() {
    // The callback carries a raw pointer to this controller, and the view was handed the same
    // shared manager, which may therefore outlive the reset below. Only a temporary manager had
    // the callback installed here, so a shared one is left alone.
    if (myAudioMan && myTemporary)
        myAudioMan->setHostCallback(nullptr, nullptr);
    myAudioMan.reset();
    myTemporary = false;
}

void AM_VST3_Controller::releaseView() {
    if (!myView)
        return;
    // The member is emptied first, so a call that comes back into the controller during the next
    // two lines finds no view to use.
    AM_VST3_EditorView *view = std::exchange(myView, nullptr);
    view->controllerTerminated(); // a host may hold the view longer than the controller lives
    view->release();
}

tresult AM_VST3_Controller::terminate() {
    return guardHostCall(Result::kInternalError, [&] {
        AM_STD::debugLog("terminating!");
        releaseView();
        releaseAudioMan();
        // These are raw pointers to parameters owned by the base class's container, so they are
        // dropped before the base class terminates.
        myEngineParameters.clear();
        return EditController::terminate();
    });
}

// --- publication -----------------------------------------------------------------------------------

void AM_VST3_Controller::publish() {
    // The old parameters and the raw pointers to them go together; keeping either list alone would
    // leave pointers to destroyed objects or stale entries.
    clearPublication();
    myEngineParameters.clear();
    if (!myAudioMan)
        return;
    AM_AudioMan &man = *myAudioMan;
    const int modules = man.getNumModules();
    const int count = man.getNumParameters(false);
    // The 2 stands for the program change and the bypass parameter; the product is one parameter
    // for each MIDI controller on each channel.
    parameters().reserve(size_t(count) + 2 + size_t(kMidiChannels * kMidiIdsPerChannel));
    myEngineParameters.reserve(size_t(count));

    // Module indices start at 0 but unit ids at 1, which keeps them apart from the root unit:
    // module 0 becomes unit 1.
    for (int m = 0; m < modules; ++m)
        addUnit(m + 1, kRootUnitId, unitName(man.getModuleInfo(m)), kNoProgramListId);
    for (int i = 0; i < count; ++i) {
        const ParamInfo *descriptor = man.getParameterInfo(i, false);
        if (!descriptor)
            continue;
        auto parameter = std::make_unique<TkaParameter>(*descriptor);
        // The plain pointer is taken before ownership moves into the container. It is kept only if
        // add succeeds; with a repeated host id the new parameter is rejected and the pointer must
        // not be used.
        TkaParameter *kept = parameter.get();
        if (parameters().add(std::move(parameter)))
            myEngineParameters.push_back(kept);
        else
            AM_STD::debugLog("VST3 Controller: parameter %d repeats a host id", i);
    }

    addUnit(kProgramListUnitId, kRootUnitId, u"ProgramList0Unit", kProgramListId);
    // A step count of 2 means three discrete values, one for each of the three program names added
    // at the end.
    parameters().add(
        std::make_unique<Parameter>(plainInfo(kProgramChangeId, u"ProgramChange", u"ProgramChange", u"", 2,
                                              ParameterInfo::kIsProgramChange | ParameterInfo::kIsList,
                                              kProgramListUnitId)));
    addUnit(kMidiUnitId, kRootUnitId, u"midi", kProgramListId);
    // Gives each pair of channel and controller its own id, channel by channel.
    // getMidiControllerAssignment computes the same formula, so the two must change together or
    // the host would be sent to the wrong parameter.
    for (int32_t channel = 0; channel < kMidiChannels; ++channel)
        for (int32_t controller = 0; controller < kMidiIdsPerChannel; ++controller)
            parameters().add(std::make_unique<Parameter>(
                plainInfo(kMidiIdBase + ParamID(channel * kMidiIdsPerChannel + controller), u"MidiController",
                          u"", u"Midi", 0, 0, kMidiUnitId)));
    const bool bypass = man.hasBypassParameter();
    AM_STD::debugLog("DO WE HAVE A BYPASS? %d", bypass ? 1 : 0);
    // One step makes this an on/off switch. It is published only if the engine has a bypass.
    if (bypass)
        parameters().add(std::make_unique<Parameter>(
            plainInfo(kBypassId, u"Bypass", u"", u"", 1, ParameterInfo::kIsBypass, kRootUnitId)));
    addProgramList(kProgramListId, u"MyFirstProgramList",
                   {u"MyFirstProgram", u"MySecondProgram", u"MyThirdProgram"});
}

TkaParameter *AM_VST3_Controller::engineParameter(ParamID inId) {
    // This range check is what makes the cast below valid, since ids from here up belong to plain
    // Parameter objects. A new parameter that is not a TkaParameter must therefore get an id at or
    // above this limit. An unknown id below it gives null.
    if (inId >= TkaParameter::kFirstControllerId)
        return nullptr;
    // Every published id below the controller range is an engine parameter's.
    return static_cast<TkaParameter *>(parameters().find(inId));
}

// --- the audio manager -----------------------------------------------------------------------------

tresult AM_VST3_Controller::notify(IMessage *inMessage) {
    return guardHostCall(Result::kInternalError, [&] {
        if (!inMessage)
            return Result::kInvalidArgument;
        const char *id = inMessage->getMessageID();
        AM_STD::debugLog("VST3 Controller received message %s", id ? id : "");
        if (!isMessage(inMessage, AM_VST3_InstanceRegistry::kMessageId))
            return Result::kOk; // other messages are not ours
        IAttributeList *attributes = inMessage->getAttributes();
        int64_t token = AM_VST3_InstanceRegistry::kNoToken;
        // The message carries a number rather than a pointer. A missing attribute list or token is
        // answered with kFalse and the current manager stays in use.
        if (!attributes || attributes->getInt(AM_VST3_InstanceRegistry::kTokenKey, token) != Result::kOk) {
            AM_STD::debugLog("no proper result in list->getInt(ptr");
            return Result::kFalse;
        }
        return adoptAudioMan(token) ? Result::kOk : Result::kFalse;
    });
}

bool AM_VST3_Controller::adoptAudioMan(int64_t inToken) {
    // The lookup takes the edition as well as the token, and an empty result leaves the controller
    // as it was. The local shared pointer keeps the new manager alive throughout the switch.
    std::shared_ptr<AM_AudioMan> shared = AM_VST3_InstanceRegistry::find(inToken, myEdition);
    if (!shared) {
        AM_STD::debugLog("VST3 Controller: refused the unknown audio manager token %d", int(inToken));
        return false;
    }
    // A repeated message for the manager already in use counts as success and leaves the view
    // untouched.
    if (shared == myAudioMan)
        return true;
    // The view moves over before the manager it may still use goes.
    if (myView)
        myView->rebind(shared);
    if (myTemporary)
        AM_STD::debugLog("Temporary AudioMan freed.");
    // This clears myTemporary too, so from here on setComponentState no longer loads the stream
    // itself. The published parameters are not rebuilt: they remain those taken from the manager
    // present at initialize.
    releaseAudioMan();
    myAudioMan = std::move(shared);
    AM_STD::debugLog("Set AudioMan to %d", int(inToken));
    return true;
}

// A static function fits the engine's plain callback; the user pointer given to setHostCallback
// leads back to the controller. The value argument is passed on as a parameter index.
int32_t AM_VST3_Controller::parameterChangedCallback(int32_t inOpcode, int32_t inValue, void *inUser) {
    if (inUser)
        static_cast<AM_VST3_Controller *>(inUser)->onAudioManParameterChanged(inOpcode, inValue);
    return 0;
}

void AM_VST3_Controller::onAudioManParameterChanged(int32_t inOpcode, int32_t inIndex) {
    // Any opcode other than 1 is ignored, and so is a call that comes while no manager is held.
    if (inOpcode != 1 || !myAudioMan)
        return;
    const ParamInfo *descriptor = myAudioMan->getParameterInfo(inIndex, false);
    if (!descriptor)
        return;
    const ParamID id = TkaParameter::hostIdOf(*descriptor);
    // The notification brings only an index, so the current value is read back from the engine and
    // normalised. Going through setParamNormalized stores it and also updates an open view.
    if (TkaParameter *parameter = engineParameter(id))
        setParamNormalized(id, parameter->toNormalized(myAudioMan->getParameter(inIndex, false)));
}

// --- state -----------------------------------------------------------------------------------------

tresult AM_VST3_Controller::setComponentState(IBStream *inState) {
    return guardHostCall(Result::kInternalError, [&] {
        AM_STD::debugLog("setComponentState called on controller");
        if (!inState)
            return Result::kInvalidArgument;
        if (!myAudioMan)
            return Result::kNotInitialized;
        // The processor has loaded the state into a shared manager; a temporary one loads it here.
        if (myTemporary) {
            // A failed load returns before the refresh, so neither the view nor the host is told
            // of a new state.
            const tresult loaded = loadChunk(*inState);
            if (loaded != Result::kOk)
                return loaded;
        }
        // The parameters must hold the new values before the view and the host are told, because
        // the restart flag makes the host read them again.
        refreshFromEngine();
        if (myView)
            myView->presetChanged();
        restartComponent(IComponentHandler::kParamValuesChanged);
        return Result::kOk;
    });
}

// The processor's state: a 32-bit little-endian length and the chunk text, with its checks.
tresult AM_VST3_Controller::loadChunk(IBStream &inState) {
    uint8_t prefix[4] = {};
    int32_t read = 0;
    // A stream can deliver fewer bytes than asked and still report success, so the count is
    // checked as well as the result.
    if (inState.read(prefix, 4, &read) != Result::kOk || read != 4)
        return Result::kFalse;
    // Each byte is widened to unsigned before its shift, since a top byte of 128 or more would not
    // fit a signed int. The bytes 10 01 00 00 in hexadecimal give 16 + 256 = 272.
    const uint32_t length = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                            uint32_t(prefix[3]) << 24;
    // The limit is tested before the buffer is allocated, so a corrupt length cannot demand a huge
    // block. It is also meant to keep the length within the int32_t used for the read.
    if (length > uint32_t(kMaxStateBytes))
        return Result::kFalse;
    std::string text(length, '\0');
    if (length > 0 &&
        (inState.read(text.data(), int32_t(length), &read) != Result::kOk || read != int32_t(length)))
        return Result::kFalse;
    // A chunk of 8 bytes or fewer is read and accepted, but the engine keeps its present state.
    if (length > 8) {
        const bool project = AM_RestoreClock::isProjectRestore(myMadeMs, false);
        myAudioMan->setState(text.data(), int(length), project ? 1 : 0);
    }
    return Result::kOk;
}

// Needs a manager, which both callers check. Values are set directly on the parameters instead of
// through setParamNormalized, so the view does not get a separate call for each one;
// setComponentState tells it once afterwards.
void AM_VST3_Controller::refreshFromEngine() {
    AM_AudioMan &man = *myAudioMan;
    for (TkaParameter *parameter : myEngineParameters) {
        const uint32_t kind = paramValueType(parameter->descriptor());
        // Data blocks have no single value; meters are the engine's own, read by the editor.
        if (kind == k_complex || kind == k_meter)
            continue;
        parameter->setNormalized(parameter->toNormalized(man.getParameter(parameter->index(), false)));
    }
}

// The stream is not read: the call only passes the event to an open view. The engine's state
// arrives through setComponentState.
tresult AM_VST3_Controller::setState(IBStream *) {
    return guardHostCall(Result::kInternalError, [&] {
        AM_STD::debugLog("setState called on gui");
        if (myView)
            myView->stateRestored();
        return Result::kOk;
    });
}

// Reports success without writing anything, because the controller saves no state of its own.
tresult AM_VST3_Controller::getState(IBStream *) {
    return guardHostCall(Result::kInternalError, [&] {
        AM_STD::debugLog("getState called on controller");
        return Result::kOk;
    });
}

// --- parameters ------------------------------------------------------------------------------------

int32_t AM_VST3_Controller::getParameterCount() {
    // The first argument is the fallback result and has the type the method returns, hence
    // int32_t(0) here and 0.0 in the value conversions below.
    return guardHostCall(int32_t(0), [&] { return EditController::getParameterCount(); });
}

tresult AM_VST3_Controller::getParameterInfo(int32_t inIndex, ParameterInfo &outInfo) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getParameterInfo(inIndex, outInfo); });
}

tresult AM_VST3_Controller::getParamStringByValue(ParamID inId, ParamValue inNormalized, String128 outText) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getParamStringByValue(inId, inNormalized, outText); });
}

tresult AM_VST3_Controller::getParamValueByString(ParamID inId, char16 *inText, ParamValue &outNormalized) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getParamValueByString(inId, inText, outNormalized); });
}

ParamValue AM_VST3_Controller::normalizedParamToPlain(ParamID inId, ParamValue inNormalized) {
    return guardHostCall(0.0, [&] { return EditController::normalizedParamToPlain(inId, inNormalized); });
}

ParamValue AM_VST3_Controller::plainParamToNormalized(ParamID inId, ParamValue inPlain) {
    return guardHostCall(0.0, [&] { return EditController::plainParamToNormalized(inId, inPlain); });
}

ParamValue AM_VST3_Controller::getParamNormalized(ParamID inId) {
    return guardHostCall(0.0, [&] { return EditController::getParamNormalized(inId); });
}

tresult AM_VST3_Controller::setParamNormalized(ParamID inId, ParamValue inNormalized) {
    return guardHostCall(Result::kInternalError, [&] {
        const tresult result = EditController::setParamNormalized(inId, inNormalized);
        // The view hears only of values the base class accepted, and with no view open the work
        // ends here.
        if (result != Result::kOk || !myView)
            return result;
        // The plain value is computed from what the parameter now holds, not from the argument, so
        // the view shows the stored value. Program change, MIDI and bypass ids have no engine
        // parameter and are not passed on.
        if (const TkaParameter *parameter = engineParameter(inId))
            myView->parameterChanged(parameter->index(), float(parameter->toPlain(parameter->normalized())));
        return result;
    });
}

tresult AM_VST3_Controller::setComponentHandler(IComponentHandler *inHandler) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::setComponentHandler(inHandler); });
}

// The bus index is ignored, so all buses share one set of MIDI parameters. With channel 2 and
// controller 7 the id is kMidiIdBase + 2 * kMidiIdsPerChannel + 7, the one publish gave that pair.
// Outside the ranges outId is left unchanged.
tresult AM_VST3_Controller::getMidiControllerAssignment(int32_t, int16_t inChannel, int16_t inController,
                                                        ParamID &outId) {
    return guardHostCall(Result::kInternalError, [&] {
        if (inChannel < 0 || inChannel >= kMidiChannels || inController < 0 ||
            inController >= kMidiIdsPerChannel)
            return Result::kFalse;
        outId = kMidiIdBase + ParamID(inChannel * kMidiIdsPerChannel + inController);
        return Result::kOk;
    });
}

// --- view ------------------------------------------------------------------------------------------

IPlugView *AM_VST3_Controller::createView(const char *inName) {
    return guardHostCall(static_cast<IPlugView *>(nullptr), [&]() -> IPlugView * {
        if (!inName || std::strcmp(inName, "editor") != 0)
            return nullptr;
        AM_STD::debugLog("Creating View...");
        // A controller has at most one view at a time, and a second request returns the same one
        // with another reference. If the factory gives null, nothing is stored and a later call
        // tries again.
        if (!myView) {
            const AM_VST3_ViewFactory factory = theViewFactory.load(std::memory_order_acquire);
            if (!factory || !myAudioMan)
                return nullptr;
            myView = factory(*this, myAudioMan); // its first reference is the controller's
            if (!myView)
                return nullptr;
        }
        // After the first call the view has two references. When the host releases its own, the
        // controller's keeps the view alive until releaseView.
        myView->addRef(); // the caller's
        return myView;
    });
}

void AM_VST3_Controller::editorAttached() {
    AM_STD::debugLog("AM_VST3_Controller::editorAttached");
}

void AM_VST3_Controller::editorRemoved() {
    AM_STD::debugLog("AM_VST3_Controller::editorRemoved");
}

// Refreshes the published values after the engine's state changed other than through
// setComponentState, then asks the host to read them again. The view gets no call from here.
void AM_VST3_Controller::engineStateLoaded() {
    if (!myAudioMan)
        return;
    refreshFromEngine();
    restartComponent(IComponentHandler::kParamValuesChanged);
}

// --- connection, units -----------------------------------------------------------------------------

tresult AM_VST3_Controller::connect(IConnectionPoint *inOther) {
    return guardHostCall(Result::kInternalError, [&] { return EditController::connect(inOther); });
}

tresult AM_VST3_Controller::disconnect(IConnectionPoint *inOther) {
    return guardHostCall(Result::kInternalError, [&] { return EditController::disconnect(inOther); });
}

// The count covers what publish added: one unit for each module, then the program list and MIDI
// units, besides any the base class counts itself.
int32_t AM_VST3_Controller::getUnitCount() {
    return guardHostCall(int32_t(0), [&] {
        const int32_t count = EditController::getUnitCount();
        AM_STD::debugLog("getUnitCount() = %d", count);
        return count;
    });
}

tresult AM_VST3_Controller::getUnitInfo(int32_t inIndex, UnitInfo &outInfo) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getUnitInfo(inIndex, outInfo); });
}

int32_t AM_VST3_Controller::getProgramListCount() {
    return guardHostCall(int32_t(0), [&] {
        const int32_t count = EditController::getProgramListCount();
        AM_STD::debugLog("getProgramListCount() = %d", count);
        return count;
    });
}

tresult AM_VST3_Controller::getProgramListInfo(int32_t inIndex, ProgramListInfo &outInfo) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getProgramListInfo(inIndex, outInfo); });
}

tresult AM_VST3_Controller::getProgramName(int32_t inListId, int32_t inIndex, String128 outName) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::getProgramName(inListId, inIndex, outName); });
}

int32_t AM_VST3_Controller::getSelectedUnit() {
    // The fallback here is the root unit, so the host still gets a valid unit id.
    return guardHostCall(int32_t(kRootUnitId), [&] { return EditController::getSelectedUnit(); });
}

tresult AM_VST3_Controller::selectUnit(int32_t inUnitId) {
    return guardHostCall(Result::kInternalError, [&] { return EditController::selectUnit(inUnitId); });
}

tresult AM_VST3_Controller::getProgramInfo(int32_t inListId, int32_t inIndex, const char *inAttribute,
                                           String128 outValue) {
    return guardHostCall(Result::kInternalError, [&] {
        return EditController::getProgramInfo(inListId, inIndex, inAttribute, outValue);
    });
}

tresult AM_VST3_Controller::hasProgramPitchNames(int32_t inListId, int32_t inIndex) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::hasProgramPitchNames(inListId, inIndex); });
}

tresult AM_VST3_Controller::getProgramPitchName(int32_t inListId, int32_t inIndex, int16_t inPitch,
                                                String128 outName) {
    return guardHostCall(Result::kInternalError, [&] {
        return EditController::getProgramPitchName(inListId, inIndex, inPitch, outName);
    });
}

tresult AM_VST3_Controller::getUnitByBus(MediaType inType, BusDirection inDir, int32_t inBusIndex,
                                         int32_t inChannel, int32_t &outUnitId) {
    return guardHostCall(Result::kInternalError, [&] {
        return EditController::getUnitByBus(inType, inDir, inBusIndex, inChannel, outUnitId);
    });
}

tresult AM_VST3_Controller::setUnitProgramData(int32_t inListOrUnitId, int32_t inIndex, IBStream *inData) {
    return guardHostCall(Result::kInternalError,
                         [&] { return EditController::setUnitProgramData(inListOrUnitId, inIndex, inData); });
}
