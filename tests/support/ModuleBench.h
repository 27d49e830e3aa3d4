#pragma once
// A small test bench for modules: a root circuit with test modules (a ramp source, a gain, a sink)
// or real ones, numbered, given memory and run block by block through their process functions,
// the way the audio manager does it. Header-only, so tests and bench/ can both use it.
//
// Besides the audio pool and the control rows it keeps what modulation sources and per-voice
// modules look at: row marks, the masks of sources in use (nothing in use until a test says so),
// the source table with its restricted list and bipolar masks (the parameter manager's own walk),
// selector ranges as the parameter manager sets them, the voice-module and event-receiver chains,
// transport (chunk counter, song position, bar flag) advanced per span, and a recorder of the
// messages modules send to their listeners.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioModulesFrame/audioman/AM_EngineServices.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_FFT.h"

namespace bench {

// --- test modules ------------------------------------------------------------------------------

// Writes a rising ramp (value += "Step" per sample, starting at "Start") to its output channel.
class RampSource : public AM_AudioObject {
  public:
    struct Data {
        float step, start, reserved[2];
    };
    struct Voice {
        float value;
        int32_t resetFlag;
    };
    explicit RampSource(const char *inName = "Ramp: Ramp", int32_t inFlags = 0)
        : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | inFlags, 2, 1, 0, 0);
    }
    int getVoiceStateSize() override { return sizeof(Voice); }
    int getDataSize() override { return sizeof(Data); }
    const ParamInfo *getParamInfo(int inIndex) override {
        return inIndex >= 0 && inIndex < 2 ? &rows()[inIndex] : nullptr;
    }
    void *getParamValueAddress(int inIndex) override {
        auto *data = static_cast<Data *>(myData);
        return !data ? nullptr : inIndex == 0 ? &data->step : inIndex == 1 ? &data->start : nullptr;
    }
    void initData(AM_RenderContext *) override { static_cast<Voice *>(myVoiceState)->resetFlag = 1; }
    void reset(AM_RenderContext *) override {
        for (int v = 0; v < myVoiceCount; ++v)
            static_cast<Voice *>(voiceStateOf(v))->resetFlag = 1;
        ++resets;
    }
    void voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) override {
        if (inEvent == VoiceEvent::kStart && inVoice >= 0 && inVoice < myVoiceCount)
            static_cast<Voice *>(voiceStateOf(inVoice))->resetFlag = 1;
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        auto *data = static_cast<Data *>(inEntry->data);
        auto *voice = static_cast<Voice *>(inEntry->voiceState);
        if (voice->resetFlag) {
            voice->value = data->start;
            voice->resetFlag = 0;
        }
        float *out = inContext->audioPool + inEntry->outputChannel * kBlockSamples + 16 * *inStart;
        for (int s = 0; s < 16 * *inCount; ++s) {
            out[s] = voice->value;
            voice->value += data->step;
        }
    }
    static const ParamInfo *rows() {
        static constexpr ParamInfo kRows[2] = {paramRow(0, {.key = "Step",
                                                            .name = "Step",
                                                            .type = k_float,
                                                            .min = -10,
                                                            .max = 10,
                                                            .def = 1,
                                                            .flags = ParamFlag::kContinuous}),
                                               paramRow(1, {.key = "Start",
                                                            .name = "Start",
                                                            .type = k_float,
                                                            .min = -1000,
                                                            .max = 1000,
                                                            .flags = ParamFlag::kContinuous})};
        return kRows;
    }
    int resets = 0;
};

// Multiplies its input channel by "Gain" percent into its output channel.
class Gain : public AM_AudioObject {
  public:
    explicit Gain(const char *inName = "Amp: Gain", int32_t inFlags = 0, int inChannels = 1)
        : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | inFlags, 1, inChannels, 0, 0);
    }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 16; }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRow =
            paramRow(0, {.key = "Gain",
                         .name = "Gain",
                         .type = k_float,
                         .max = 400,
                         .def = 100,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable});
        return inIndex == 0 ? &kRow : nullptr;
    }
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    void reset(AM_RenderContext *) override { ++resets; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        const float gain = *static_cast<float *>(inEntry->data) * 0.01f;
        const int channels = inEntry->object->getNumChannels();
        for (int c = 0; c < channels; ++c) {
            const float *in =
                inContext->audioPool + (inEntry->inputChannel + c) * kBlockSamples + 16 * *inStart;
            float *out = inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + 16 * *inStart;
            for (int s = 0; s < 16 * *inCount; ++s)
                out[s] = in[s] * gain;
        }
    }
    int resets = 0;
};

// Records what arrives on its input channel.
class Sink : public AM_AudioObject {
  public:
    explicit Sink(const char *inName = "Out: Sink") : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule, 0, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        auto *self = static_cast<Sink *>(inEntry->object);
        const float *in = inContext->audioPool + inEntry->inputChannel * kBlockSamples + 16 * *inStart;
        self->samples.insert(self->samples.end(), in, in + 16 * *inCount);
    }
    std::vector<float> samples;
};

// A circuit of N voices for per-voice modules: each child gets N voice-state blocks, and every
// child runs once per voice with that voice's block and a copy of the context carrying the
// voice's key and velocity (setVoiceNote). Hand it to ModuleBench as its root.
class VoiceCircuit : public AM_CircuitObject {
  public:
    explicit VoiceCircuit(int inVoices, int inChannels = 4, const char *inName = "Voices: Voice Circuit")
        : AM_CircuitObject(nullptr, inName, inChannels, 0), myKeys(static_cast<size_t>(inVoices), 60),
          myVelocities(static_cast<size_t>(inVoices), 100) {
        myVoices = inVoices;
    }
    void setVoiceNote(int inVoice, int32_t inKey, int32_t inVelocity) {
        myKeys.at(static_cast<size_t>(inVoice)) = inKey;
        myVelocities.at(static_cast<size_t>(inVoice)) = inVelocity;
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &voiceProcess; }
    static void voiceProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
        auto *self = static_cast<VoiceCircuit *>(inEntry->object);
        auto *data = static_cast<CircuitData *>(inEntry->data);
        for (int v = 0; v < self->myVoices; ++v) {
            AM_RenderContext voiceContext = *inContext;
            voiceContext.voiceKey = self->myKeys[static_cast<size_t>(v)];
            voiceContext.voiceVelocity = self->myVelocities[static_cast<size_t>(v)];
            for (int i = 0; i < data->runCount; ++i) {
                ModuleProcessContext entry = data->entries[data->runOrder[i]];
                if (!entry.isOn() || !entry.object)
                    continue;
                entry.voiceState = entry.object->voiceStateOf(v);
                entry.voice = static_cast<uint8_t>(v);
                int start = *inStart, count = *inCount;
                entry.process(&start, &count, &entry, &voiceContext);
            }
        }
    }

  private:
    std::vector<int32_t> myKeys, myVelocities;
};

// --- the bench ---------------------------------------------------------------------------------

// The bench's own host, made before the bench registers with it.
struct BenchHost {
    AM_ObjectHost myBenchHost{100};
};

// The audio manager's part: numbering, memory, a flat parameter table, blocks.
class ModuleBench : private BenchHost, public AM_Object, public AM_ModuleServices {
  public:
    explicit ModuleBench(int inChannels = 4, AM_CircuitObject *inRoot = nullptr)
        : AM_Object(&myBenchHost), myChannels(inChannels) {
        typeFlags = AM_Type_AudioMan;
        AM_Object::setHost(&myBenchHost);
        myBenchHost.setName("AudioHost");
        myRoot = inRoot ? inRoot : new AM_CircuitObject(nullptr, "main: Main Loop Circuit", inChannels, 0);
        myRoot->setHost(&myBenchHost);
    }
    ~ModuleBench() override {
        delete myRoot;
        std::free(myMemory);
    }

    AM_CircuitObject &root() { return *myRoot; }
    AM_RenderContext &context() { return myContext; }
    bool add(AM_AudioObject *inModule) { return myRoot->addAudioChild(inModule); }

    // Numbers the modules, assigns memory, sets every parameter to its default and resets.
    // inControlRows > 0 gives at least that many control rows (row 0 included), for modules that
    // read several modulation rows.
    void prepare(float inSampleRate = 44100.0f, int inMatrixSlots = 0, int inControlRows = 0) {
        int32_t outputs = 1, rows = 1, modules = 0, circuits = 0;
        notify(0, AM_Message_NumberModOutputs, 0, &outputs);
        notify(0, AM_Message_NumberModSlots, 0, &rows);
        rows = std::max(rows, inControlRows);
        notify(0, AM_Message_NumberModules, 0, &modules);
        notify(0, AM_Message_NumberSecondIndex, 0, &circuits);
        myModules.assign(static_cast<size_t>(modules), nullptr);
        notify(AM_Type_AudioObject, AM_Message_RegisterModule, 0, myModules.data());
        mySecondIndex.assign(static_cast<size_t>(std::max(circuits, 1)), 0);
        notify(AM_Type_AudioObject, AM_Message_FillSecondIndexTable, 0, mySecondIndex.data());

        myControl.assign(static_cast<size_t>(rows + 1) * kControlValuesPerBlock, 0.0f);
        myRowMarks.assign(static_cast<size_t>(rows + 1), 0);
        myPool.assign(static_cast<size_t>(myChannels) * kBlockSamples, 0.0f);
        myScratch.assign(static_cast<size_t>(myChannels) * kBlockSamples, 0.0f);
        myContext = {};
        myContext.sampleRate = inSampleRate;
        myContext.inverseSampleRate = 1.0f / inSampleRate;
        myContext.sampleRateD = inSampleRate;
        myContext.inverseSampleRateD = 1.0 / inSampleRate;
        myContext.tempo = 120.0;
        myContext.barLength = 4.0f;
        myContext.processingMode = 3;
        myContext.controlValues = myControl.data();
        myContext.audioPool = myPool.data();
        myContext.scratch = myScratch.data();
        myContext.moduleTable = myModules.data();
        myContext.controlRowCount = rows;
        myContext.audioChannelCount = myChannels;
        myContext.moduleCount = modules;
        myContext.modOutputCount = outputs;
        myContext.circuitCount = circuits;
        myContext.secondIndexTable = mySecondIndex.data();
        myContext.rowMarks = myRowMarks.data();
        myContext.effectiveTempo = myContext.tempo;
        myNextBarLine = myContext.barLength;
        if (inMatrixSlots > 0) {
            myMatrix.assign(static_cast<size_t>(inMatrixSlots), AM_MatrixRecord{});
            myApplyCounts.assign(static_cast<size_t>(circuits), 0);
            myRestoreCounts.assign(static_cast<size_t>(circuits), 0);
            myApplyLists.assign(static_cast<size_t>(circuits * inMatrixSlots), 0);
            myRestoreLists.assign(static_cast<size_t>(circuits * inMatrixSlots), 0);
            myContext.matrixSlotCount = inMatrixSlots;
            myContext.matrix = myMatrix.data();
            myContext.applyCounts = myApplyCounts.data();
            myContext.applyLists = myApplyLists.data();
            myContext.restoreCounts = myRestoreCounts.data();
            myContext.restoreLists = myRestoreLists.data();
        }

        const int dataBytes = myRoot->computeDataSizes();
        const int voiceBytes = myRoot->computeVoiceStateSizes();
        std::free(myMemory);
        const size_t total = static_cast<size_t>(dataBytes + voiceBytes + 16 + 15) & ~size_t(15);
        myMemory = static_cast<char *>(std::aligned_alloc(16, total));
        std::memset(myMemory, 0, total);
        char *data = myMemory, *voices = myMemory + dataBytes;
        myRoot->assignMemory(voices, data, &myContext);

        collectSources();
        AM_MidiEventList *receivers = nullptr;
        AM_AudioObject *voiceModules = nullptr;
        myRoot->collectEventReceivers(&receivers);
        myRoot->collectVoiceModules(&voiceModules);
        myContext.eventReceivers = receivers;
        myContext.voiceModules = voiceModules;

        myRootEntry = {};
        myRootEntry.voiceState = myRoot->getVoiceState();
        myRootEntry.data = myRoot->getData();
        myRootEntry.object = myRoot;
        myRootEntry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;

        myParams.clear();
        const int count = myRoot->countParams(true);
        for (int i = 0; i < count; ++i) {
            ParamInfo info{};
            if (!myRoot->getParamDescriptor(i, &info))
                continue;
            info.id = static_cast<int32_t>(myParams.size());
            // As the parameter manager's table build does.
            if (info.flags & ParamFlag::kSourceSelector)
                fillModSourceSelector(info, myScan, static_cast<int>(mySources.size()),
                                      moduleAt(info.moduleIndex));
            myParams.push_back({info, myRoot->getParamValueAddressInTree(i)});
        }
        for (size_t i = 0; i < myParams.size(); ++i) {
            const uint32_t kind = paramValueType(myParams[i].info);
            if (kind == k_int || kind == k_float)
                setParameter(static_cast<int>(i), myParams[i].info.defaultValue);
        }
        myRoot->resetAll(&myContext);
    }

    // Runs one 64-sample block (or the span given in chunks) through the root's process function,
    // with the transport of that span: the bar flag is 1 when a bar line falls into it; afterwards
    // the chunk counter and the song position move on.
    void runBlock(int inStart = 0, int inCount = kChunksPerBlock) {
        const double beats =
            double(inCount * kChunkSamples) * myContext.inverseSampleRateD * myContext.tempo / 60.0;
        myContext.effectiveTempo = myContext.tempo;
        if (myNextBarLine <= myContext.position + beats) {
            myContext.barStartFlag = 1;
            myContext.barStart = myNextBarLine;
            myNextBarLine += myContext.barLength;
        } else {
            myContext.barStartFlag = 0;
        }
        myRootEntry.process = myRoot->getProcessFunction(&myContext);
        int start = inStart, count = inCount;
        myRootEntry.process(&start, &count, &myRootEntry, &myContext);
        myContext.chunkCounter += inCount;
        myContext.position += beats;
    }
    // Runs inBlocks whole blocks.
    void runBlocks(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b)
            runBlock();
    }

    // --- modulation sources and rows ---------------------------------------------------------------
    // Source n (1-based, its control row) counts as in use, as when a selector picks it.
    void useSource(int inSource, bool inUsed = true) {
        uint32_t *word = nullptr;
        int bit = 0;
        if (inSource >= 1 && inSource <= 23)
            word = &myContext.sourcesInUse[0], bit = inSource - 1;
        else if (inSource >= 24 && inSource < 24 + 32)
            word = &myContext.sourcesInUse[1], bit = inSource - 24;
        if (word)
            *word = inUsed ? (*word | (1u << bit)) : (*word & ~(1u << bit));
    }
    void useAllSources() { myContext.sourcesInUse[0] = myContext.sourcesInUse[1] = 0xFFFFFFFFu; }
    void useNoSources() { myContext.sourcesInUse[0] = myContext.sourcesInUse[1] = 0; }
    int32_t rowMark(int inRow) const { return myRowMarks[static_cast<size_t>(inRow)]; }
    void setRowMark(int inRow, int32_t inMark) { myRowMarks[static_cast<size_t>(inRow)] = inMark; }
    // Fills a control row with one value (and marks it written), as a source module would.
    void fillRow(int inRow, float inValue, int32_t inMark = 1) {
        std::fill_n(controlRow(inRow), kControlValuesPerBlock, inValue);
        setRowMark(inRow, inMark);
    }
    // The source table the modules named (entry 0 "none"), with the parameter manager's walk.
    const std::vector<ModSourceInfo> &sources() const { return mySources; }
    const AM_ModSourceScan &sourceScan() const { return myScan; }
    // The restricted position of full-list source n, or -1.
    int restrictedPosition(int inSource) const {
        for (int k = 0; k < myScan.restrictedCount; ++k)
            if (myRestricted[static_cast<size_t>(k)] == inSource)
                return k;
        return -1;
    }

    // --- chains and messages -------------------------------------------------------------------
    // A voice event to every per-voice module, as the voice circuits send it.
    void voiceEvent(int inVoice, int inEvent, float inVelocity = 1.0f, float inPitch = 64.0f) {
        if (myContext.voiceModules)
            myContext.voiceModules->sendVoiceEvent(inVoice, inEvent, inVelocity, inPitch, &myContext);
    }
    // An event to every event receiver, as the audio manager dispatches it.
    void sendEvent(int32_t inType, int32_t inData, float inValue, float inValue2 = 0.0f,
                   int32_t inOffset = 0) {
        if (myContext.eventReceivers)
            myContext.eventReceivers->sendEvent(inType, inData, inValue, inValue2, inOffset);
    }
    // The messages the bench heard (60-63 cycles and voices, 69 state load, 76 patch version).
    struct Message {
        AM_Object *sender;
        int32_t message;
        int32_t value;
    };
    const std::vector<Message> &messages() const { return myMessages; }
    void clearMessages() { myMessages.clear(); }
    int countMessages(int32_t inMessage) const {
        return static_cast<int>(
            std::count_if(myMessages.begin(), myMessages.end(),
                          [inMessage](const Message &m) { return m.message == inMessage; }));
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        switch (inMessage) {
        case AM_Message_LfoCycle:
        case AM_Message_LfoHalfCycle:
        case AM_Message_FirstVoiceStarted:
        case AM_Message_LastVoiceStopped:
        case AM_Message_StateLoad:
        case AM_Message_PatchVersion:
            myMessages.push_back({inSender, inMessage, inValue});
            break;
        default:
            break;
        }
        AM_Object::receive(inSender, inMessage, inValue, inData);
    }

    float *channel(int inChannel) { return myPool.data() + inChannel * kBlockSamples; }
    float *controlRow(int inRow) { return myControl.data() + inRow * kControlValuesPerBlock; }

    // Global index of a module's parameter by key, or -1.
    int paramIndex(AM_AudioObject *inModule, const char *inKey) const {
        for (size_t i = 0; i < myParams.size(); ++i)
            if (myParams[i].info.moduleIndex == inModule->getModuleIndex() &&
                std::strncmp(myParams[i].info.shortName, inKey, 8) == 0)
                return static_cast<int>(i);
        return -1;
    }
    void set(AM_AudioObject *inModule, const char *inKey, float inValue) {
        setParameter(paramIndex(inModule, inKey), inValue);
    }
    // Writes a blob parameter and tells its module, as the parameter manager does.
    bool setComplex(int inIndex, const void *inBytes, int inSize) {
        if (inIndex < 0 || inIndex >= static_cast<int>(myParams.size()))
            return false;
        Param &param = myParams[static_cast<size_t>(inIndex)];
        if (paramValueType(param.info) != k_complex || !param.address ||
            inSize > static_cast<int>(param.info.maxValue))
            return false;
        AM_DataGeneration::written(nullptr);
        std::memcpy(param.address, inBytes, static_cast<size_t>(inSize));
        AM_AudioObject *module = moduleOf(param);
        if (module && (param.info.flags & ParamFlag::kNotify)) {
            module->complexParameterChanged(param.info.indexInModule, param.address, inSize);
            float zero = 0.0f;
            module->parameterChanged(param.info.indexInModule, zero, myContext.sampleRate);
        }
        return true;
    }

    // AM_ModuleServices: a flat table in tree order, values clamped and rounded.
    int findParameterIndex(int inModuleIndex, int inIndexInModule) override {
        for (size_t i = 0; i < myParams.size(); ++i)
            if (myParams[i].info.moduleIndex == inModuleIndex &&
                myParams[i].info.indexInModule == inIndexInModule)
                return static_cast<int>(i);
        return -1;
    }
    const ParamInfo *getParameterInfo(int inIndex) override {
        return inIndex >= 0 && inIndex < static_cast<int>(myParams.size())
                   ? &myParams[static_cast<size_t>(inIndex)].info
                   : nullptr;
    }
    float getParameter(int inIndex) override {
        const ParamInfo *info = getParameterInfo(inIndex);
        void *address = info ? myParams[static_cast<size_t>(inIndex)].address : nullptr;
        if (!address)
            return 0.0f;
        return paramValueType(*info) == k_int ? static_cast<float>(*static_cast<int32_t *>(address))
                                              : *static_cast<float *>(address);
    }
    void setParameter(int inIndex, float inValue) override {
        if (inIndex < 0 || inIndex >= static_cast<int>(myParams.size()))
            return;
        Param &param = myParams[static_cast<size_t>(inIndex)];
        float value = std::clamp(inValue, param.info.minValue, param.info.maxValue);
        const uint32_t kind = paramValueType(param.info);
        AM_DataGeneration::written(nullptr); // as the parameter manager's writes
        if (param.address && kind == k_int)
            *static_cast<int32_t *>(param.address) = roundParamInt(value);
        else if (param.address && kind == k_float)
            *static_cast<float *>(param.address) = value;
        AM_AudioObject *module = moduleOf(param);
        if (module && (!param.address || (param.info.flags & ParamFlag::kNotify)))
            module->parameterChanged(param.info.indexInModule, value, myContext.sampleRate);
        if (module && (param.info.flags & ParamFlag::kStructural))
            notify(0, AM_Message_RefreshRouting, module->getModuleIndex(), module->getData());
    }
    void callHost(int32_t, int32_t) override {}
    float random(float inLow, float inHigh) override {
        mySeed = mySeed * 1664525u + 1013904223u;
        return inLow + (inHigh - inLow) * static_cast<float>(mySeed >> 9) * (1.0f / 8388608.0f);
    }
    // The FFT service over the bench's own 2048-point transform, in the convention tests choose.
    void getFFTBuffers(float **outTime, float **outSpectrum, float **outImaginary) override {
        if (outTime)
            *outTime = myFFTTime.data();
        if (outSpectrum)
            *outSpectrum = myFFTSpectrum.data();
        if (outImaginary)
            *outImaginary = myFFTSpectrum.data() + kFFTPoints / 2;
    }
    void runFFT(bool inInverse) override {
        AM_EngineServices::transformInConvention(myFFT, myFFTTime.data(), myFFTSpectrum.data(), inInverse,
                                           newFFTConvention);
    }
    // The spectrum convention of patches of version 2.5 or later.
    bool newFFTConvention = false;

  private:
    struct Param {
        ParamInfo info;
        void *address;
    };
    AM_AudioObject *moduleAt(int inIndex) {
        return inIndex >= 0 && inIndex < static_cast<int>(myModules.size())
                   ? myModules[static_cast<size_t>(inIndex)]
                   : nullptr;
    }
    AM_AudioObject *moduleOf(const Param &inParam) { return moduleAt(inParam.info.moduleIndex); }
    // The source table as the parameter manager builds it, and the context's lists from it.
    void collectSources() {
        const int count = std::max(myContext.modOutputCount, 1);
        mySources.assign(static_cast<size_t>(count), ModSourceInfo{});
        std::strcpy(mySources[0].name, "none");
        for (AM_AudioObject *module : myModules)
            if (module)
                module->receive(this, AM_Message_CollectModOutputNames, 1, mySources.data());
        mySources[0].flags = 0;
        mySources[0].one = 0;
        myRestricted.assign(static_cast<size_t>(count), 0);
        myScan = scanModSources(mySources.data(), count, myRestricted.data());
        publishModSources(myContext, myScan, myRestricted.data());
    }

    int myChannels;
    AM_CircuitObject *myRoot = nullptr;
    AM_RenderContext myContext{};
    ModuleProcessContext myRootEntry{};
    char *myMemory = nullptr;
    std::vector<AM_AudioObject *> myModules;
    std::vector<int32_t> mySecondIndex;
    std::vector<float> myControl, myPool, myScratch;
    std::vector<int32_t> myRowMarks;
    std::vector<ModSourceInfo> mySources;
    std::vector<int32_t> myRestricted;
    AM_ModSourceScan myScan;
    std::vector<Message> myMessages;
    double myNextBarLine = 4.0;
    std::vector<AM_MatrixRecord> myMatrix;
    std::vector<int32_t> myApplyCounts, myRestoreCounts, myApplyLists, myRestoreLists;
    std::vector<Param> myParams;
    uint32_t mySeed = 12345u;
    static constexpr int kFFTPoints = 2048;
    AM_FFT myFFT{kFFTPoints};
    std::vector<float> myFFTTime = std::vector<float>(kFFTPoints, 0.0f);
    std::vector<float> myFFTSpectrum = std::vector<float>(kFFTPoints, 0.0f);
};

} // namespace bench
