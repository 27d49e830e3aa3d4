// The editions' circuits and parameter tables against golden files, the state texts they write
// and read, and what the reverb edition does to a signal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "filters/xmf/AM_XMF.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"

using productrig::code;

namespace {

struct CircuitRow {
    const char *code;
    int modulesBelowCore; // modules after "main" and "PCore"
};

// The editions whose modules all exist. The golden file of each keeps the order of modules and of
// every parameter (index, module, key, published id): hosts store these ids in their projects, so
// a reordered row must show as a difference here.
const CircuitRow kCircuitRows[] = {
    {"QXT2", 75}, {"QXT3", 11}, {"QXF2", 55}, {"vrQ0", 1}, {"QXVX", 0},
};

std::string goldenPath(const char *inCode) {
    return std::string(KESTREL_TEST_FIXTURE_DIR) + "/product/" + inCode + ".golden.txt";
}

class EditionCircuit : public ::testing::TestWithParam<CircuitRow> {};

} // namespace

TEST_P(EditionCircuit, ModulesAndParametersMatchTheGoldenFile) {
    const CircuitRow &row = GetParam();
    // The published order is kept per edition for the whole process, as the first instance built
    // it; earlier tests made instances of other layouts under the same codes.
    AM_SharedPluginData::clearTable();
    auto man = productrig::makeEdition(code(row.code));
    EXPECT_EQ(man->getNumModules() - 2, row.modulesBelowCore);
    const std::string table = productrig::parameterTable(*man);
    const std::string path = goldenPath(row.code);
    std::ifstream file(path);
    if (!file) {
        // Written once, on the first run; from then on it is compared.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << table;
        FAIL() << "golden file written: " << path << " (check it and commit it)";
    }
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(table, golden.str()) << "the parameter table differs from " << path;
}

// What an instance writes it reads back unchanged, and a second instance loaded with it writes the
// same bytes.
TEST_P(EditionCircuit, StateIsAFixedPointAndTravelsBetweenInstances) {
    const CircuitRow &row = GetParam();
    auto first = productrig::makeEdition(code(row.code));
    const std::string state = productrig::stateOf(*first);
    ASSERT_FALSE(state.empty());
    first->setState(state.c_str(), int(state.size()) + 1, 0);
    EXPECT_EQ(productrig::stateOf(*first), state);
    auto second = productrig::makeEdition(code(row.code));
    second->setState(state.c_str(), int(state.size()) + 1, 0);
    EXPECT_EQ(productrig::stateOf(*second), state);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionCircuit, ::testing::ValuesIn(kCircuitRows),
                         [](const auto &inInfo) { return std::string(inInfo.param.code); });

// The reverb edition adds a finite, decaying tail to a burst and goes on sounding after it.
TEST(ReverbEdition, BurstGetsAFiniteTail) {
    constexpr int kRate = 48000;
    auto man = productrig::makeEdition(code("vrQ0"), kRate);
    std::vector<float> input(size_t(kRate) * 2, 0.0f);
    uint32_t noise = 12345u;
    for (int i = 0; i < kRate / 10; ++i) {
        noise = noise * 1664525u + 1013904223u;
        input[size_t(i)] = 0.5f * (float(noise >> 8) / 8388608.0f - 1.0f);
    }
    const productrig::Stereo out = productrig::render(*man, int(input.size()), 441, input);
    ASSERT_TRUE(productrig::allFinite(out.left));
    ASSERT_TRUE(productrig::allFinite(out.right));
    // After the burst (and the engine's 16-sample latency) the input is silent; the output is not.
    const size_t tailStart = size_t(kRate) / 10 + 1000;
    const double early = productrig::rms(out.left, tailStart, tailStart + kRate / 4);
    const double late = productrig::rms(out.left, size_t(kRate) * 3 / 2, size_t(kRate) * 2);
    EXPECT_GT(early, 1e-4);
    EXPECT_LT(late, early);
    // The wet output is not the dry input.
    double difference = 0.0;
    for (size_t i = 0; i < size_t(kRate) / 10; ++i)
        difference += std::fabs(double(out.left[i + 16]) - input[i]);
    EXPECT_GT(difference, 1.0);
}

// The full edition's groups and per-voice flags as the design gives them: in the effects grid the
// second channel mixer, the filters, the shapers, the ring modulator, the frequency shifter and the
// cross-modulation filter keep one state; the first
// channel mixer stays per voice.
TEST(FullEdition, GroupsAndPerVoiceFlags) {
    auto man = productrig::makeEdition(code("QXT2"));
    EXPECT_EQ(man->getRootCircuit()->getGroup(), 2);
    EXPECT_EQ(man->getModuleByName("VCC")->getGroup(), 1);
    const struct {
        const char *module;
        int group;
        bool perVoice;
    } rows[] = {
        {"LFOG", 2, false}, {"ENV1", 1, true},    {"Grid", 0, false},  {"OSC2", 0, true},
        {"VCA1", 1, true},  {"GridFX", 3, false}, {"Mix5", 3, true},   {"Mix6", 3, false},
        {"VCF5", 3, false}, {"VCF6", 3, false},   {"KMas", 2, false},  {"Shape1", 0, true},
        {"Ring1", 0, true}, {"Shape3", 3, false}, {"Ring3", 3, false}, {"XMF1", 0, true},
        {"XMF2", 0, true},  {"SB1", 0, true},     {"SB2", 0, true},    {"SB3", 3, false},
        {"XMF3", 3, false},
    };
    for (const auto &row : rows) {
        AM_AudioObject *module = man->getModuleByName(row.module);
        ASSERT_NE(module, nullptr) << row.module;
        EXPECT_EQ(module->getGroup(), row.group) << row.module;
        EXPECT_EQ((module->getTypeFlags() & AM_Type_PerVoice) != 0, row.perVoice) << row.module;
    }
    // The second cross-modulation filter follows the second key-follow source.
    const int lanes[] = {0, 1, 0};
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "XMF" + std::to_string(n);
        auto *xmf = dynamic_cast<AM_XMF *>(man->getModuleByName(name.c_str()));
        ASSERT_NE(xmf, nullptr) << name;
        EXPECT_EQ(xmf->getLane(), lanes[n - 1]) << name;
    }
}

// A preset of the full edition lists its module sections in creation order, after "main" and
// "PCore".
TEST(FullEdition, PresetSectionsFollowTheCircuitOrder) {
    auto man = productrig::makeEdition(code("QXT2"));
    const std::string state = productrig::stateOf(*man);
    std::vector<std::string> sections;
    for (size_t at = state.find("\n#cm="); at != std::string::npos; at = state.find("\n#cm=", at + 1))
        sections.push_back(state.substr(at + 5, state.find('\n', at + 1) - at - 5));
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[0], "main");
    EXPECT_EQ(sections[1], "PCore");
    int last = -1;
    for (const std::string &section : sections) {
        int index = -1;
        for (int m = 0; m < man->getNumModules() && index < 0; ++m)
            if (section == man->getModuleInfo(m)->shortName)
                index = m;
        ASSERT_GE(index, 0) << section;
        EXPECT_GT(index, last) << section;
        last = index;
    }
}

// The cut-down master holds parameters only and lives under the delay, so tree walks number its
// parameters right after the delay's; the voice circuit carries group 1 and the root none.
TEST(CutDownEdition, MasterSitsUnderTheDelay) {
    auto man = productrig::makeEdition(code("QXT3"));
    AM_AudioObject *master = man->getModuleByName("KMas");
    AM_AudioObject *delay = man->getModuleByName("Delay1");
    ASSERT_NE(master, nullptr);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(master->parentObject(), delay);
    EXPECT_EQ(man->getModuleByName("VCC")->getGroup(), 1);
    EXPECT_NE(man->getRootCircuit()->getGroup(), 1);
    EXPECT_NE(man->getRootCircuit()->getGroup(), 2);
    int delayModule = -1, masterModule = -1;
    for (int m = 0; m < man->getNumModules(); ++m) {
        const std::string name = man->getModuleInfo(m)->shortName;
        if (name == "Delay1")
            delayModule = m;
        if (name == "KMas")
            masterModule = m;
    }
    EXPECT_EQ(masterModule, delayModule + 1);
}

// The effect-only mode's groups and per-voice flags as the design gives them: the root carries
// group 2, the grid group 0; in the grid the filters, FM oscillators, shapers and oscillators keep
// one state; the MIDI section's envelopes start each note from where they stand.
TEST(EffectEdition, GroupsAndPerVoiceFlags) {
    auto man = productrig::makeEdition(code("QXF2"));
    EXPECT_EQ(man->getRootCircuit()->getGroup(), 2);
    const struct {
        const char *module;
        int group;
        bool perVoice;
    } rows[] = {
        {"EF1", 2, false},  {"Midi", 2, true},  {"ENV4", 2, true},   {"LFO1", 2, true},    {"KMas", 2, false},
        {"Grid", 0, false}, {"VCF1", 0, false}, {"FMO2", 0, false},  {"Shape1", 0, false}, {"OSC2", 0, false},
        {"XMF2", 0, true},  {"SB1", 0, true},   {"Mixer", 2, false},
    };
    for (const auto &row : rows) {
        AM_AudioObject *module = man->getModuleByName(row.module);
        ASSERT_NE(module, nullptr) << row.module;
        EXPECT_EQ(module->getGroup(), row.group) << row.module;
        EXPECT_EQ((module->getTypeFlags() & AM_Type_PerVoice) != 0, row.perVoice) << row.module;
    }
    for (const char *envelope : {"ENV1", "ENV2", "ENV3", "ENV4"}) {
        auto *module = dynamic_cast<AM_EnvelopeKestrel *>(man->getModuleByName(envelope));
        ASSERT_NE(module, nullptr) << envelope;
        EXPECT_EQ(module->startFromLevel, 1) << envelope;
    }
    // The design's 32 modulation sources: none, the root's four, the follower, the detector's
    // four, the section's four, 4 envelopes, 4 multi-stage envelopes, 4 LFOs, 2 mappers, 4 mixers.
    const std::string state = productrig::stateOf(*man);
    EXPECT_EQ(productrig::headerValue(state, "#AM="), "Kestrelize");
    EXPECT_EQ(productrig::headerValue(state, "#nm="), "32");
    for (const char *source : {"EnvFol1", "PitchTrk", "Pitchness", "Essness", "Transient"})
        EXPECT_NE(state.find(std::string("\n#ms=") + source), std::string::npos) << source;
}

// The host's MIDI reaches the section: a note shows in its meters and opens its gate.
TEST(EffectEdition, HostNotesReachTheMidiSection) {
    auto man = productrig::makeEdition(code("QXF2"));
    productrig::render(*man, 1024, 256);
    man->receiveEvent(AM_EventType::kNote, 0, 62.0f, 90.0f, 0);
    productrig::render(*man, 1024, 256);
    const ParamInfo *note = man->findParameter("Midi", "Note");
    const ParamInfo *velocity = man->findParameter("Midi", "Vel");
    ASSERT_NE(note, nullptr);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(man->getParameter(note->id, false), 62.0f);
    EXPECT_EQ(man->getParameter(velocity->id, false), 90.0f);
}

// Mean absolute difference between the output and the input, 16 samples earlier (the engine's
// latency).
double meanDifference(const productrig::Stereo &inOut, const std::vector<float> &inInput) {
    double difference = 0.0;
    for (size_t i = 0; i + 16 < inInput.size(); ++i)
        difference += std::fabs(double(inOut.left[i + 16]) - inInput[i]);
    return difference / double(inInput.size());
}

// The effect edition alters a test signal (its grid's filters sit in the lanes) and stays finite;
// with the follower driving lane 1's volume the output follows the input's level.
TEST(EffectEdition, AltersATestSignalAndStaysFinite) {
    constexpr int kRate = 48000;
    std::vector<float> input(size_t(kRate) * 2, 0.0f);
    uint32_t noise = 777u;
    double phase = 0.0;
    for (size_t i = 0; i < input.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        phase = std::fmod(phase + 196.0 / kRate, 1.0);
        const bool burst = (i / (kRate / 4)) % 2 == 1;
        input[i] =
            0.3f * float(2.0 * phase - 1.0) + (burst ? 0.3f * (float(noise >> 8) / 8388608.0f - 1.0f) : 0.0f);
    }
    auto plain = productrig::makeEdition(code("QXF2"), kRate);
    const productrig::Stereo altered = productrig::render(*plain, int(input.size()), 441, input);
    ASSERT_TRUE(productrig::allFinite(altered.left) && productrig::allFinite(altered.right));
    EXPECT_GT(productrig::rms(altered.left, size_t(kRate) / 2), 1e-3);
    EXPECT_GT(meanDifference(altered, input), 1e-2);

    auto man = productrig::makeEdition(code("QXF2"), kRate);
    const int follower = man->getModSourceIndex("EnvFol1");
    ASSERT_GT(follower, 0);
    for (const auto &[key, value] :
         {std::pair<const char *, float>{"Vol1", 0.0f}, {"ModSrc1", float(follower)}, {"ModDpt1", 100.0f}}) {
        const ParamInfo *info = man->findParameter("Mixer", key);
        ASSERT_NE(info, nullptr) << key;
        man->setParameter(info->id, value, false);
    }
    const productrig::Stereo out = productrig::render(*man, int(input.size()), 441, input);
    ASSERT_TRUE(productrig::allFinite(out.left) && productrig::allFinite(out.right));
    EXPECT_GT(productrig::rms(out.left, size_t(kRate) / 2), 1e-3);
    double change = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        change += std::fabs(double(out.left[i]) - altered.left[i]);
    EXPECT_GT(change / double(input.size()), 1e-3);
}
