// Every preset of the factory bank through the built plug-in, as hosts load it: through the VST 2.4
// entry of the edition's library and through the edition's VST 3 processor of the bundle. Each
// preset loads, saves the very text it was loaded from and loads that again; it plays a short
// phrase (an instrument) or the test signal (an effect) finite, audible and below full scale, and
// it sounds unlike every other preset of its edition.
#include "demo/FactoryBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AM_VST3/Vst3TestHost.h"
#include "AM_VST3/abi/Vst3Object.h"
#include "support/Vst3BundleProcessor.h"
#include "host/Vst3Module.h"
#include "host/VstHost.h"

namespace {

using namespace vst3;

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 441;
constexpr int32_t kBlocks = 30; // 0.3 s
// The phrase: four keys, one a block apart from the next at first, all released at block 20.
constexpr uint8_t kKeys[] = {48, 55, 60, 64};
constexpr int32_t kReleaseBlock = 20;
// Audible: the loudest sample at least -60 dBFS; below full scale: under 0 dBFS.
constexpr float kAudible = 1e-3f;

struct BankEdition {
    const char *code;
    const char *library; // the VST 2.4 file, and the VST 3 processor's class name
    bool instrument;
};

const BankEdition kEditions[] = {{"QXT2", "Kestrel2", true},
                                 {"QXT3", "Pipit", true},
                                 {"QXF2", "Kestrelize", false},
                                 {"vrQ0", "KRev", false}};

std::string presetText(const BankPreset &inPreset) {
    std::ifstream in(std::string(KESTREL_TEST_DATA_DIR) + "/presets/" + bankPath(inPreset), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a state up to its terminator.
std::string savedText(const char *inBytes, size_t inSize) {
    return std::string(inBytes, strnlen(inBytes, inSize));
}

// A project's state without its "#pgm=" line and without the line ends that pad the text before
// the binary section to a multiple of four bytes (the program line shifts that boundary).
std::string presetPart(const std::string &inState) {
    std::string text = inState;
    if (text.rfind("#pgm=", 0) == 0)
        text.erase(0, text.find('\n') + 1);
    const size_t section = text.find("\n// Section for ugly");
    if (section != std::string::npos) {
        size_t start = section;
        while (start > 0 && text[start - 1] == '\n')
            --start;
        text.erase(start, section - start);
    }
    return text;
}

// The effects' input: a noise burst, then a falling sine, a quarter of full scale.
float testSignal(int32_t inFrame, uint32_t &ioNoise) {
    ioNoise = ioNoise * 1664525u + 1013904223u;
    if (inFrame < int32_t(kRate * 0.1))
        return (float(ioNoise >> 8) / 8388608.0f - 1.0f) * 0.25f;
    if (inFrame < int32_t(kRate * 0.2))
        return 0.25f *
               float(std::sin(2.0 * M_PI * (880.0 - 2000.0 * (inFrame / kRate - 0.1)) * inFrame / kRate));
    return 0.0f;
}

struct Render {
    std::vector<float> samples; // left and right, one block after the other
    bool finite = true;
    float peak = 0.0f;
    void take(const float *inLeft, const float *inRight) {
        for (const float *channel : {inLeft, inRight})
            for (int32_t i = 0; i < kBlock; ++i) {
                finite = finite && std::isfinite(channel[i]);
                peak = std::max(peak, std::fabs(channel[i]));
                samples.push_back(channel[i]);
            }
    }
};

void expectHealthy(const Render &inRender, const char *inFormat) {
    EXPECT_TRUE(inRender.finite) << inFormat;
    EXPECT_GT(inRender.peak, kAudible) << inFormat << ": silent";
    EXPECT_LT(inRender.peak, 1.0f) << inFormat << ": at or above full scale";
}

// Two renders sound alike when their difference stays 30 dB below the louder of them.
bool soundsAlike(const Render &inA, const Render &inB) {
    double difference = 0.0, a = 0.0, b = 0.0;
    for (size_t i = 0; i < inA.samples.size() && i < inB.samples.size(); ++i) {
        difference += double(inA.samples[i] - inB.samples[i]) * (inA.samples[i] - inB.samples[i]);
        a += double(inA.samples[i]) * inA.samples[i];
        b += double(inB.samples[i]) * inB.samples[i];
    }
    return difference < 1e-3 * std::max(a, b);
}

// ---- VST 2.4 ----------------------------------------------------------------------------------

Render playVst2(vsthost::Plugin &ioPlugin, bool inInstrument) {
    ioPlugin.start(kRate, kBlock);
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float *ins[2] = {in[0].data(), in[1].data()};
    float *outs[2] = {out[0].data(), out[1].data()};
    Render render;
    uint32_t noise = 1;
    for (int32_t block = 0; block < kBlocks; ++block) {
        if (inInstrument && block < int32_t(std::size(kKeys)))
            ioPlugin.queueMidi(block * 100, 0x90, kKeys[block], 100);
        if (inInstrument && block == kReleaseBlock)
            for (uint8_t key : kKeys)
                ioPlugin.queueMidi(0, 0x80, key, 0);
        for (int32_t i = 0; i < kBlock; ++i)
            in[0][size_t(i)] = in[1][size_t(i)] = inInstrument ? 0.0f : testSignal(block * kBlock + i, noise);
        ioPlugin.process(ins, outs, kBlock);
        render.take(outs[0], outs[1]);
    }
    ioPlugin.stop();
    return render;
}

std::unique_ptr<vsthost::Plugin> loadVst2(const BankEdition &inEdition) {
    std::string error;
    auto plugin =
        vsthost::Plugin::load(std::string(KESTREL_PLUGIN_DIR) + "/" + inEdition.library + ".so", &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// ---- VST 3 ------------------------------------------------------------------------------------

// A host's note on or off at an offset of the block.
void addNote(vst3test::Events &ioEvents, uint16_t inType, int32_t inOffset, uint8_t inKey, float inVelocity) {
    Event event{};
    event.type = inType;
    event.sampleOffset = inOffset;
    event.noteOn = {0, int16_t(inKey), 0.0f, inVelocity, 0, -1};
    ioEvents.events.push_back(event);
}

// One processor of the bundle, initialised, released when it goes.
class Vst3Instance {
  public:
    Vst3Instance(IPluginFactory &inFactory, const char *inClassName) : myPlugin(inFactory, inClassName) {}
    Vst3Instance(const Vst3Instance &) = delete;
    Vst3Instance &operator=(const Vst3Instance &) = delete;

    bool ready() const { return myPlugin.processor != nullptr; }

    // The state the host stores: a 32-bit length, then the text.
    bool load(const std::string &inText) {
        std::vector<char> bytes(4);
        for (int k = 0; k < 4; ++k)
            bytes[size_t(k)] = char(uint32_t(inText.size()) >> (8 * k));
        bytes.insert(bytes.end(), inText.begin(), inText.end());
        Ref<MemoryStream> stream(new MemoryStream(std::move(bytes)));
        return myPlugin.component->setState(stream.get()) == Result::kOk;
    }
    std::string save() {
        Ref<MemoryStream> stream(new MemoryStream);
        if (myPlugin.component->getState(stream.get()) != Result::kOk || stream->bytes().size() < 4)
            return "";
        return std::string(stream->bytes().begin() + 4, stream->bytes().end());
    }

    Render play(bool inInstrument) {
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, kBlock, kRate};
        myPlugin.processor->setupProcessing(setup);
        myPlugin.component->setActive(1);
        myPlugin.processor->setProcessing(1);
        std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        float *ins[2] = {in[0].data(), in[1].data()};
        float *outs[2] = {out[0].data(), out[1].data()};
        AudioBusBuffers inBus{2, 0, {ins}};
        AudioBusBuffers outBus{2, 0, {outs}};
        vst3test::Events notes;
        ProcessData data{};
        data.symbolicSampleSize = SampleSize::k32;
        data.numSamples = kBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputEvents = &notes;
        Render render;
        uint32_t noise = 1;
        for (int32_t block = 0; block < kBlocks; ++block) {
            notes.events.clear();
            if (inInstrument && block < int32_t(std::size(kKeys)))
                addNote(notes, Event::kNoteOn, block * 100, kKeys[block], 100.0f / 127.0f);
            if (inInstrument && block == kReleaseBlock)
                for (uint8_t key : kKeys)
                    addNote(notes, Event::kNoteOff, 0, key, 0.0f);
            for (int32_t i = 0; i < kBlock; ++i)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    inInstrument ? 0.0f : testSignal(block * kBlock + i, noise);
            EXPECT_EQ(myPlugin.processor->process(data), Result::kOk);
            render.take(outs[0], outs[1]);
        }
        myPlugin.processor->setProcessing(0);
        myPlugin.component->setActive(0);
        return render;
    }

  private:
    vst3test::BundleProcessor myPlugin;
};

class FactoryBankSound : public ::testing::TestWithParam<BankEdition> {};

} // namespace

TEST_P(FactoryBankSound, EachPresetLoadsSavesAndPlaysItsOwnSound) {
    const BankEdition &edition = GetParam();
    std::string error;
    auto bundle = vsthost::Vst3Module::load(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3", &error);
    ASSERT_NE(bundle, nullptr) << error;
    std::vector<std::pair<std::string, Render>> renders;
    for (const BankPreset &preset : factoryBank()) {
        if (std::string(preset.edition) != edition.code)
            continue;
        SCOPED_TRACE(preset.name);
        const std::string text = presetText(preset);
        ASSERT_FALSE(text.empty());

        auto plugin = loadVst2(edition);
        ASSERT_NE(plugin, nullptr);
        const std::vector<char> file(text.begin(), text.end());
        ASSERT_EQ(plugin->setChunk(file, true), 1);
        const std::vector<char> saved = plugin->getChunk(true);
        EXPECT_EQ(savedText(saved.data(), saved.size()), text) << "VST 2.4 saves another text";
        ASSERT_EQ(plugin->setChunk(saved, true), 1);
        const std::vector<char> again = plugin->getChunk(true);
        EXPECT_EQ(savedText(again.data(), again.size()), text) << "VST 2.4 loads its save differently";
        const Render vst2 = playVst2(*plugin, edition.instrument);
        expectHealthy(vst2, "VST 2.4");

        Vst3Instance vst3(*bundle->factory(), edition.library);
        ASSERT_TRUE(vst3.ready());
        ASSERT_TRUE(vst3.load(text));
        const std::string state = vst3.save();
        EXPECT_EQ(presetPart(savedText(state.data(), state.size())), presetPart(text))
            << "VST 3 saves another text";
        ASSERT_TRUE(vst3.load(state));
        EXPECT_EQ(vst3.save(), state) << "VST 3 loads its save differently";
        expectHealthy(vst3.play(edition.instrument), "VST 3");

        for (const auto &[name, other] : renders)
            EXPECT_FALSE(soundsAlike(vst2, other)) << "sounds like " << name;
        renders.emplace_back(preset.name, vst2);
    }
    EXPECT_GE(renders.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Editions, FactoryBankSound, ::testing::ValuesIn(kEditions),
                         [](const ::testing::TestParamInfo<BankEdition> &inInfo) {
                             return std::string(inInfo.param.library);
                         });
