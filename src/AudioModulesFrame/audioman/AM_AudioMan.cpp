// The audio manager: construction, initialisation, the render block, the module registry, options
// and reset.

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_DataGeneration.h"

#include <cstdlib>
#include <cstring>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "AudioModulesFrame/script/AM_ScriptSession.h"
#include "foundation/AM_Assert.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"

namespace {

constexpr int32_t kCarryRowsPerChannel = 2; // output and input carry of 64 samples

// Adds 15 and clears the low four bits, so a multiple of 16 stays as it is: 0 gives 0, 16 gives
// 16, 17 gives 32.
size_t roundUp16(size_t inBytes) {
    return (inBytes + 15) & ~size_t(15);
}

} // namespace

// What the controller map asks of its instance: the instance's own operations (the product and
// tests may override them), the host parameters' last parameter and the settings' bank.
class AM_AudioManMidiHost : public AM_MidiMapHost {
  public:
    explicit AM_AudioManMidiHost(AM_AudioMan &inMan) : myMan(inMan) {}

    const ParamInfo *findParameter(const char *inModule, const char *inParameter) override {
        return myMan.findParameter(inModule, inParameter);
    }
    // The false argument selects indexes into the internal parameter table, not published slots.
    // The get, set and count calls below pass the same, so an index taken from one of them fits
    // the others.
    const ParamInfo *getParameterInfo(int inIndex) override { return myMan.getParameterInfo(inIndex, false); }
    float getParameter(int inIndex) override { return myMan.getParameter(inIndex, false); }
    void setParameter(int inIndex, float inValue) override { myMan.setParameter(inIndex, inValue, false); }
    const ModuleInfo *getModuleInfo(int inModuleIndex) override { return myMan.getModuleInfo(inModuleIndex); }
    bool hasHostCallback() override { return myMan.getHostParameters().hasHostCallback(); }
    void callHost(int inOpcode, int inValue) override { myMan.callHost(inOpcode, inValue); }
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        myMan.receiveEvent(inType, inData, inValue, inValue2, inOffset);
    }
    void setMidiBank(int inBank) override { myMan.getInstanceSettings().setMidiBank(inBank); }
    int getLastParameter() override { return myMan.getHostParameters().getLastParameter(); }
    void setLastParameter(int inIndex) override { myMan.getHostParameters().setLastParameter(inIndex); }
    int getNumParameters() override { return myMan.getNumParameters(false); }

  private:
    // Not owned: the instance holds this object in myMidiHost, so the reference stays valid for
    // the object's whole life.
    AM_AudioMan &myMan;
};

// --- construction ----------------------------------------------------------------------------------

AM_AudioMan::AM_AudioMan(AM_ObjectHost *inHost, int inNumChannels, int inNumMatrixSlots)
    : AM_Object(inHost), myNumChannels(inNumChannels), myNumMatrixSlots(inNumMatrixSlots),
      myMidiHost(std::make_unique<AM_AudioManMidiHost>(*this)), myMidiLearn(*myMidiHost, myPluginInfo) {
    typeFlags = AM_Type_AudioMan;
    if (!inHost) {
        myOwnHost = std::make_unique<AM_ObjectHost>(100);
        myOwnHost->setName("AudioHost");
        AM_Object::setHost(myOwnHost.get());
    } else {
        AM_Object::setHost(inHost); // registered before the flags were set
    }
    // Clears the whole record first, so that fields not set below read as zero or empty text. The
    // names given here are defaults; createFilesystem and init read whatever stands in the record
    // when they run.
    std::memset(&myPluginInfo, 0, sizeof myPluginInfo);
    copyToField(myPluginInfo.displayName, sizeof myPluginInfo.displayName, "AM_Plugin");
    copyToField(myPluginInfo.maker, sizeof myPluginInfo.maker, AM_Edition::kMaker);
    copyToField(myPluginInfo.componentName, sizeof myPluginInfo.componentName, "AM_PluginComponent");
    copyToField(myPluginInfo.productName, sizeof myPluginInfo.productName, "AM_Plugin");
    myPluginInfo.numInputBuses = 1;
    myPluginInfo.numOutputBuses = 1;
    myPluginInfo.channelsPerBus = 2;
    // The starting latency is that of the block road; setOption takes the same amount off again
    // for kOptionNoLatency.
    myPluginInfo.latency = AM_ProcessingRoad::kLatency;
    myPluginInfo.hasEditor = 1;
    myPluginInfo.version = AM_Edition::kVersion;
    copyToField(myInfoText, sizeof myInfoText, "unknown");
}

AM_AudioMan::~AM_AudioMan() {
    AM_STD::debugLog("AM_AudioMan::~AM_AudioMan()");
    mySettings.stopProgramLoader(); // it applies programs to the modules that go below
    // An exception leaving a destructor ends the process, so a failed save is dropped here and the
    // rest of the teardown still runs.
    try {
        mySettings.saveSettingsIfRequested(); // learned assignments outlive the last instance
    } catch (const std::exception &) {
    }
    if (myParaMan)
        myParaMan->stopAudio();
    // Goes before the render block is freed, because the modules' data and voice states lie in
    // that block. The parameter manager was added as a child of this circuit, so myParaMan must
    // not be deleted separately and is only cleared.
    delete myRootCircuit; // every module, the parameter manager included
    myRootCircuit = nullptr;
    myParaMan = nullptr;
    // The host parameters were given the manager, the render context and the module table by init.
    // They let go of all three here, before the table and the block are released.
    myParameters.attach(nullptr, nullptr, nullptr, 0);
    myParameters.setParameterInterface(nullptr);
    myModuleTable.reset();
    myModulePointers.reset();
    // The block came from std::aligned_alloc, which pairs with std::free. The render context was
    // built in place at its start, so it goes with the block and is never deleted by itself.
    std::free(myRenderBlock);
    AM_SharedPluginData::detach(mySharedData);
    mySharedData = nullptr;
    for (AM_PresetAdapter *&adapter : myPresetAdapters) {
        delete adapter;
        adapter = nullptr;
    }
    // Only an instance that made its own host takes this branch. It leaves the host's list and
    // clears myHost before the host is destroyed, so the AM_Object part, destroyed after this
    // body, holds no pointer to a freed host.
    if (myOwnHost) {
        myOwnHost->removeObject(this);
        myHost = nullptr;
        myOwnHost.reset();
    }
    myFilesystem.reset();
}

void AM_AudioMan::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    // The answer to the CountRequest sent by init: one reply adds one to myNumModules, which init
    // has set to zero just before. The message still goes on to AM_Object::receive, as do all the
    // others.
    case AM_Message_CountReply:
        ++myNumModules;
        break;
    case AM_Message_DataDiagnostics:
        dataDiagnostics(inData);
        break;
    case AM_Message_FirstVoiceStarted:
        AM_EngineServices::firstVoiceStarted(myRenderContext);
        break;
    default:
        break;
    }
    AM_Object::receive(inSender, inMessage, inValue, inData);
}

// --- set-up -----------------------------------------------------------------------------------------

void AM_AudioMan::setPluginId(PluginId inId) {
    // Lets go of the earlier shared data first, so a second call does not keep two attachments.
    // The controller map belongs to the shared data, so the learning part is pointed at the new
    // one afterwards, or at null when nothing was attached.
    AM_SharedPluginData::detach(mySharedData);
    myPluginId = inId;
    mySharedData = AM_SharedPluginData::attach(inId);
    myMidiLearn.attach(mySharedData ? mySharedData->midiMap.get() : nullptr);
}

int AM_AudioMan::getInstanceCount() const {
    return AM_SharedPluginData::countOf(mySharedData);
}

void AM_AudioMan::createFilesystem() {
    myFilesystem = ::createFilesystem(myPluginInfo.productName, myPluginInfo.componentName);
}

void AM_AudioMan::createFilesystem(AM_FilesystemFactory &inFactory) {
    myFilesystem = AM_FilesystemFactory::createFilesystem(inFactory, myPluginInfo.productName,
                                                          myPluginInfo.componentName);
}

AM_Filesystem &AM_AudioMan::requireFilesystem() {
    AM_ASSERT_MSG(myFilesystem != nullptr, "Plugin must call createFilesystem() in it's constructor!");
    return *myFilesystem;
}

// Only stores the numbers. They reach the parameter manager through its constructor in init, so a
// call after init has no effect on the manager.
void AM_AudioMan::setXYLayout(int inAxes, int inTargetsPerAxis) {
    myNumXYAxes = inAxes;
    myNumXYTargets = inTargetsPerAxis;
}

// The root circuit is made on demand, so modules can be added before or during init. The module
// gets this instance's host only once the circuit has accepted it; a refused module keeps the host
// it had.
bool AM_AudioMan::addModule(AM_AudioObject *inModule) {
    if (!inModule)
        return false;
    if (!myRootCircuit) {
        myRootCircuit = new AM_CircuitObject(this, "main: Main Loop Circuit", myNumChannels, 0);
        myRootCircuit->setHost(myHost);
    }
    if (!myRootCircuit->addAudioChild(inModule))
        return false;
    inModule->setHost(myHost);
    return true;
}

void AM_AudioMan::init() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    // The context is made by buildRenderBlock further down, so a non-null pointer means that the
    // circuit is already built and measured. A second call leaves everything as it is.
    if (myRenderContext) {
        AM_STD::debugLog("AM_AudioMan::init called twice");
        return;
    }
    copyToField(myNamesBlock, 32, myPluginInfo.componentName);
    copyToField(myNamesBlock + 32, 32, myPluginInfo.productName);
    copyToField(myNamesBlock + 64, 32, myPluginInfo.maker);
    myParaMan = new AM_ParaMan(this, this, myNumXYAxes, myNumXYTargets, myNumMatrixSlots);
    myParaMan->setPluginNames(myNamesBlock);
    // A load takes one lock: the state lock the audio thread tries at every block.
    myParaMan->shareStateLock(myStateMutex);
    // Script sections of presets see the manager's modules and parameters.
    myParaMan->getPresetText().setScriptSectionHook(makeParamScriptHook(myParaMan));
    // From here on the root circuit exists even if buildCircuit adds nothing, which the code below
    // relies on when it uses myRootCircuit without a test.
    addModule(myParaMan);
    myParameters.setParameterInterface(myParaMan);
    buildCircuit();

    // The counts start from these values, and each notify hands out a counter's address for the
    // modules to change. This has to happen after buildCircuit, when the modules are present, and
    // before buildRenderBlock, which sizes its regions from the results.
    myNumModSlots = 1;
    myNumModOutputs = 1;
    myNumSecondIndexed = 0;
    notify(0, AM_Message_NumberModSlots, 0, &myNumModSlots);
    notify(0, AM_Message_NumberModOutputs, 0, &myNumModOutputs);
    notify(0, AM_Message_NumberSecondIndex, 0, &myNumSecondIndexed);

    buildRenderBlock();
    AM_RenderContext *context = myRenderContext;

    // Two passes: the first counts, the second fills an array of that size. The array starts out
    // all null and has at least one element, and the loop below skips entries that were left null.
    int32_t moduleCount = 0;
    notify(0, AM_Message_NumberModules, 0, &moduleCount);
    myModulePointers = std::make_unique<AM_AudioObject *[]>(size_t(std::max(moduleCount, 1)));
    notify(0, AM_Message_RegisterModule, 0, myModulePointers.get());
    for (int32_t m = 0; m < moduleCount; ++m)
        if (AM_AudioObject *module = myModulePointers[size_t(m)])
            module->setServices(&myServices);
    context->moduleTable = myModulePointers.get();
    context->moduleCount = moduleCount;

    // The address of the list head is passed, so the collecting walk can set it. The head is
    // cleared first, and the context then gets the same heads that this object keeps.
    myNextEventList = nullptr;
    myRootCircuit->collectEventReceivers(&myNextEventList);
    myRootCircuit->collectVoiceModules(&myVoiceModules);
    context->eventReceivers = myNextEventList;
    context->voiceModules = myVoiceModules;

    // A separate count from moduleCount, limited to objects of type AM_Type_AudioObject and
    // gathered through receive. It bounds myModuleTable, while moduleCount bounds the pointer
    // table, so each table must be checked against its own count.
    myNumModules = 0;
    notify(AM_Type_AudioObject, AM_Message_CountRequest, AM_Message_CountReply, nullptr);
    myModuleTable = std::make_unique<ModuleInfo[]>(size_t(std::max(myNumModules, 1)));
    notify(AM_Type_AudioObject, AM_Message_FillModuleInfo, 0, myModuleTable.get());

    context->position = 0.0;
    context->lastHostPosition = 0.0;
    context->tempo = 120.0;
    context->effectiveTempo = 120.0;
    context->barLength = 4.0f;
    context->barStart = 0.0;

    // The table lies in the render block and has room for myNumSecondIndexed entries, so it can be
    // filled only after buildRenderBlock.
    notify(AM_Type_AudioObject, AM_Message_FillSecondIndexTable, 0, context->secondIndexTable);

    // The voice state and data pointers come from assignMemory in buildRenderBlock; read any
    // earlier, they would not yet point into the block.
    myRootEntry = {};
    myRootEntry.voiceState = myRootCircuit->getVoiceState();
    myRootEntry.data = myRootCircuit->getData();
    myRootEntry.object = myRootCircuit;
    myRootEntry.process = myRootCircuit->getProcessFunction(context);
    myRootEntry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;

    // The order matters: the host parameters get the finished module table and context, then the
    // parameter table is built, then the modules are reset. Settings are loaded last, when all of
    // that is in place.
    myParameters.attach(myParaMan, context, myModuleTable.get(), myNumModules);
    myParaMan->buildParameterTable(context);
    myRootCircuit->resetAll(context);
    loadSettings();
}

// The one memory area: the render context, its regions, then the modules' data and voice states.
void AM_AudioMan::buildRenderBlock() {
    const int32_t M = myNumMatrixSlots, C = myNumChannels, B = myPluginInfo.channelsPerBus;
    const int32_t S = myNumModSlots, N = myNumSecondIndexed;
    // Both walks must come before the allocation, since their results are part of its size. The
    // pools at the end of the block are laid out from the same data size.
    const int32_t D = myRootCircuit->computeDataSizes();
    const int32_t V = myRootCircuit->computeVoiceStateSizes();
    // This sum must cover every take() below, so change the two together. A matrix slot needs 16
    // words, or 64 bytes, and the 68 bytes for a control row hold its control values and its row
    // mark. The 3 * N words are the index table and two count tables, and 2 * N * M the two lists:
    // N = 2 and M = 8 give 6 + 32 = 38 words, 152 bytes. The spare 256 bytes more than cover the
    // two round-ups to 16, at most 15 bytes each.
    const size_t size = sizeof(AM_RenderContext) + 64 * size_t(M + 4 * C + 40 * B) + 68 * size_t(S) +
                        4 * size_t(3 * N + 2 * N * M) + size_t(D) + size_t(V) + 256;
    myRenderBlockSize = int32_t(size);
    // The size is rounded up as well, because std::aligned_alloc traditionally wants a multiple of
    // the alignment.
    myRenderBlock = static_cast<char *>(std::aligned_alloc(16, roundUp16(size)));
    std::memset(myRenderBlock, 0, roundUp16(size));
    auto *context = new (myRenderBlock) AM_RenderContext{};
    context->dataGeneration = &myDataGeneration;
    myRenderContext = context;

    auto *cursor = reinterpret_cast<int32_t *>(myRenderBlock + roundUp16(sizeof(AM_RenderContext)));
    // Hands out the next region and moves the cursor on by 4-byte words, not bytes: take(32)
    // advances 128 bytes. The order of the calls is the memory layout. Floats and int32_t values
    // have the same size here, so one cursor serves both.
    auto take = [&cursor](size_t inWords) {
        int32_t *region = cursor;
        cursor += inWords;
        return region;
    };
    context->controlValues = reinterpret_cast<float *>(take(size_t(S) * kControlValuesPerBlock));
    context->controlRowCount = S;
    context->modOutputCount = myNumModOutputs;
    myCarryArea = reinterpret_cast<float *>(take(size_t(B) * kCarryRowsPerChannel * kBlockSamples));
    context->audioPool = reinterpret_cast<float *>(take(size_t(B + C) * kBlockSamples));
    context->audioChannelCount = C;
    context->scratch = reinterpret_cast<float *>(take(size_t(B) * 4 * kBlockSamples));
    // Without matrix slots the pointer is null, so readers go by matrixSlotCount or test the
    // pointer.
    context->matrix = M > 0 ? reinterpret_cast<AM_MatrixRecord *>(take(size_t(M) * 16)) : nullptr;
    context->matrixSlotCount = M;
    context->circuitCount = N;
    // When N is 0, the index, count and list regions have no length: their pointers are not null
    // but share one address with the region that follows. Only circuitCount tells whether there is
    // anything to read.
    context->secondIndexTable = take(size_t(N));
    context->applyCounts = take(size_t(N));
    context->applyLists = take(size_t(N) * size_t(M));
    context->restoreCounts = take(size_t(N));
    context->restoreLists = take(size_t(N) * size_t(M));
    context->rowMarks = take(size_t(S));
    // Rounds the offset from the start of the block, which is itself aligned to 16, so the data
    // pool is aligned too. An offset of 1000 becomes 1008. The voice states follow directly after
    // the D bytes of module data.
    char *dataPool = myRenderBlock + roundUp16(size_t(reinterpret_cast<char *>(cursor) - myRenderBlock));
    char *voicePool = dataPool + D;
    context->processingMode = 3;
    myRootCircuit->assignMemory(voicePool, dataPool, context);
}

// --- module registry ----------------------------------------------------------------------------

const ModuleInfo *AM_AudioMan::getModuleInfo(int inIndex) {
    // Answers null before init has built the table as well as for an index out of range, so
    // callers need no check of their own beyond the null test.
    if (!myModuleTable || inIndex < 0 || inIndex >= myNumModules)
        return nullptr;
    return &myModuleTable[size_t(inIndex)];
}

const char *AM_AudioMan::getModuleName(int inIndex) {
    // Looks in the context's pointer table, with that table's own count, and not in the module
    // info table.
    if (!myRenderContext || inIndex < 0 || inIndex >= myRenderContext->moduleCount)
        return nullptr;
    AM_AudioObject *module = myRenderContext->moduleTable[inIndex];
    return module ? module->getName() : nullptr;
}

AM_AudioObject *AM_AudioMan::getModuleByName(const char *inName) {
    if (!inName || !myModuleTable || !myRootCircuit)
        return nullptr;
    for (int i = 0; i < myNumModules; ++i) {
        const ModuleInfo &row = myModuleTable[size_t(i)];
        // strncmp stops at the field's size, so a longer name that agrees over the whole field
        // would count as equal. The length test rules that out: with an 8-byte field, a 9-letter
        // name can match all 8 bytes, but 9 < 8 fails. The long name is tried first within one row
        // only, so the short name of an earlier row wins over the long name of a later one.
        const bool byLong = std::strncmp(row.longName, inName, sizeof row.longName) == 0 &&
                            std::strlen(inName) < sizeof row.longName;
        const bool byShort = !byLong && std::strncmp(row.shortName, inName, sizeof row.shortName) == 0 &&
                             std::strlen(inName) < sizeof row.shortName;
        if (!byLong && !byShort)
            continue;
        // A row whose module the circuit does not find is passed over, and the search goes on with
        // the next row.
        AM_AudioObject *module = myRootCircuit->findByModuleIndex(row.moduleIndex);
        if (!module)
            continue;
        if (byLong)
            AM_STD::debugLog("AM_AudioMan::getModuleByName found %s", module->getName());
        else
            AM_STD::debugLog("AM_AudioMan::getModuleByName found %s (shortname)", module->getName());
        return module;
    }
    return nullptr;
}

// 0 is the answer for an unknown name, a null name and a call before the sources exist, and it is
// also the index of the first source. Callers cannot tell these cases apart by the result.
int AM_AudioMan::getModSourceIndex(const char *inName) {
    const ModSourceInfo *sources = myParaMan ? myParaMan->getModSources() : nullptr;
    if (!sources) {
        AM_STD::debugLog("can't not find modSource %s yet", inName ? inName : "");
        return 0;
    }
    if (!inName)
        return 0;
    const int count = myParaMan->getNumModSources();
    for (int i = 0; i < count; ++i)
        if (std::strncmp(sources[i].name, inName, sizeof sources[i].name) == 0)
            return i;
    return 0;
}

// --- services ------------------------------------------------------------------------------------

void AM_AudioMan::setInfoText(const char *inText) {
    copyToField(myInfoText, sizeof myInfoText, inText ? inText : "");
}

void AM_AudioMan::setOption(int inIndex, int inValue) {
    // Option lines come from presets: an unknown index changes nothing.
    if (inIndex < 0 || inIndex >= kNumOptions)
        return;
    // The block entry reads the options; presets set them while they load.
    std::lock_guard<AM_StateLock> lock(myStateMutex);
    switch (inIndex) {
    case kOptionEditor:
        // Only the value 1 acts on the flag; another value is stored as the option but leaves
        // hasEditor as it was.
        if (inValue == 1)
            myPluginInfo.hasEditor = 1;
        break;
    case kOptionNoLatency:
        // Subtracts only on a change to 1 from a stored 0, so repeating the option does not
        // subtract twice. Going back to 0 does not add the latency again. With a latency of
        // exactly kLatency, the sequence 1, 0, 1 gives 0, 0, 0, because the last test then fails
        // and keeps the value from going negative.
        if (inValue == 1 && myOptions[kOptionNoLatency] == 0 &&
            myPluginInfo.latency >= AM_ProcessingRoad::kLatency)
            myPluginInfo.latency -= AM_ProcessingRoad::kLatency;
        break;
    case kOptionPrintPublished:
        // Prints each time the option is set, whatever the value.
        printPublishedList();
        break;
    default:
        break;
    }
    // Stored after the switch because the latency case compares with the previous value.
    myOptions[inIndex] = inValue;
}

bool AM_AudioMan::getOption(int inIndex) {
    return getOptionValue(inIndex) != 0;
}

int32_t AM_AudioMan::getOptionValue(int inIndex) const {
    return inIndex >= 0 && inIndex < kNumOptions ? myOptions[inIndex] : 0;
}

void AM_AudioMan::printPublishedList() {
    if (!myParaMan || !myParaMan->getPublishedMap())
        return;
    // The map leads from a published slot to an index in the whole parameter table. Slots without
    // a descriptor are skipped, and missing module names are printed as empty text.
    const int32_t *map = myParaMan->getPublishedMap();
    for (int i = 0; i < myParaMan->getNumPublished(); ++i) {
        const ParamInfo *info = myParaMan->getGlobalParamInfo(map[i]);
        if (!info)
            continue;
        const ModuleInfo *row = getModuleInfo(info->moduleIndex);
        const char *moduleName = getModuleName(info->moduleIndex);
        AM_Console::print("%d: %s:%s:\"%s\"\t\t//%s->%s\n", i, row ? row->shortName : "", info->shortName,
                          info->longName, moduleName ? moduleName : "", info->longName);
        // Map and descriptor should point at each other: slot 3 must lead to a descriptor whose
        // publishedId is 3. A mismatch is only logged; nothing is corrected.
        if (info->publishedId != i)
            AM_STD::debugLog("WRONG! %d != %d", info->publishedId, i);
    }
}

void AM_AudioMan::setSampleRate(double inRate) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!myRenderContext || !(inRate > 0.0))
        return;
    AM_RenderContext &context = *myRenderContext;
    // The rate's set-up step runs here, on the host's set-up thread: modules make the memory the
    // new rate needs, so that the reset that follows (and any later one on the audio thread) only
    // reuses it.
    std::lock_guard<AM_StateLock> lock(myStateMutex);
    // Compared before the field is overwritten. The derived fields are written in either case, but
    // the modules prepare only for a rate that really differs.
    const bool changed = context.sampleRateD != inRate;
    context.sampleRateD = inRate;
    context.sampleRate = float(inRate);
    context.inverseSampleRateD = 1.0 / inRate;
    context.inverseSampleRate = float(1.0 / inRate);
    // The fraction is cut off, not rounded: 44100.5 gives 44100.
    context.sampleRateInt = int64_t(inRate);
    if (!changed)
        return;
    AM_DataGeneration::written(&context);
    for (int m = 0; m < context.moduleCount; ++m)
        if (AM_AudioObject *module = context.moduleTable[m])
            module->prepareSampleRate(&context);
}

void AM_AudioMan::reset() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (!myRenderContext)
        return;
    std::lock_guard<AM_StateLock> lock(myStateMutex);
    AM_RenderContext &context = *myRenderContext;
    // A host that resumes and then changes the rate before the first block gets a second reset.
    if (myResetPending.load(std::memory_order_acquire) != 0 && myPendingResetRate == context.sampleRate) {
        myResetPending.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    myResetPending.store(1, std::memory_order_release);
    myPendingResetRate = context.sampleRate;
    clearEngine();
    AM_AudioThreadLog::flush();
}

void AM_AudioMan::clearEngine() {
    AM_RenderContext &context = *myRenderContext;
    // The length repeats the size that buildRenderBlock takes for the carry area, so the two must
    // stay equal.
    std::memset(myCarryArea, 0,
                sizeof(float) * size_t(myPluginInfo.channelsPerBus) * kCarryRowsPerChannel * kBlockSamples);
    std::memset(context.scratch, 0, sizeof(float) * 2 * kBlockSamples);
    myRoad.reset();
    myMultiOutputCarry = 0;
    myMultiInputCarry = AM_ProcessingRoad::kLatency;
    myRootCircuit->resetAll(&context);
    // Comes after resetAll so that the road starts from the gain the circuit holds once it is
    // reset, rather than from the gain of the audio before it.
    myRoad.setLastGain(targetGain());
}

float AM_AudioMan::targetGain() const {
    // The circuit's output value is a percentage: 50 gives a gain of 0.5 and 100 gives 1.0.
    // Without a circuit or its data the gain is 0. The value may be written by another thread,
    // hence the atomic read; atomic_ref needs a non-const object, which is the reason for the
    // cast, and nothing is written. Relaxed order is enough for a single number on its own.
    const CircuitData *data = myRootCircuit ? myRootCircuit->circuitData() : nullptr;
    return data ? std::atomic_ref<float>(const_cast<float &>(data->output)).load(std::memory_order_relaxed) *
                      0.01f
                : 0.0f;
}

void AM_AudioMan::setBypass(bool inOn) {
    if (inOn == myBypassState)
        return;
    // The plain copy serves the comparison above; the atomic is what isBypassed reads from other
    // threads.
    myBypassState = inOn;
    myBypassed.store(inOn, std::memory_order_relaxed);
}

void AM_AudioMan::setRenderMode(int inLevel) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (inLevel == myProcessLevel)
        return;
    // Stored before the notification, so a module that asks for the render mode while handling the
    // message gets the new level. An unchanged level has returned above and sends nothing.
    myProcessLevel = inLevel;
    AM_STD::debugLog("AM_Message_RenderModeChanged! %d", inLevel);
    notify(0, AM_Message_RenderModeChanged, inLevel, nullptr);
}
