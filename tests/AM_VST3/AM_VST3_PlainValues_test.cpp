// The two halves of a VST 3 instance turn a normalised value into the same plain value: what the
// controller shows for a point (normalizedParamToPlain) is what the processor hands the engine for
// it, for every parameter of every edition.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "AM_VST3/AM_VST3_Editions.h"
#include "AM_VST3/Vst3ControllerRig.h"
#include "AM_VST3/TkaParameter.h"
#include "product/Kestrel_AudioMan.h"

namespace amvst3plainvaluestest {

namespace {

using namespace vst3;
using namespace vst3test;

// The real edition, recording what the processor hands it instead of applying it, so one point
// never moves another parameter's range.
class RecordingEdition : public Kestrel_AudioMan {
  public:
    explicit RecordingEdition(PluginId inId) : Kestrel_AudioMan(inId) {}
    // Outside recording the call goes on to the base class, so what creation, initialize and
    // activation set takes effect as usual. While recording, the base class is bypassed and the
    // engine's values stay as they were.
    void setParameter(int inIndex, float inValue, bool inByPublished) override {
        if (recording)
            handed.emplace_back(inIndex, inValue);
        else
            Kestrel_AudioMan::setParameter(inIndex, inValue, inByPublished);
    }
    bool recording = false;
    // Engine index and plain value in the order of the calls; the test matches entry k with the
    // k-th id it sent.
    std::vector<std::pair<int, float>> handed;
};

// Installed as the processor's factory before initialize, which is what makes the downcast of
// getAudioMan() to RecordingEdition valid in the test.
std::unique_ptr<AM_AudioMan> makeRecordingEdition(PluginId inId) {
    return std::make_unique<RecordingEdition>(inId);
}

// Each edition has its own processor class with its own create(). The default branch serves the
// remaining one under test, kKestrel2. The caller owns the result and releases it.
AM_VST3_Processor *makeProcessor(PluginId inEdition) {
    switch (inEdition) {
    case AM_Edition::kPipit:
        return static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_QXT3::create()));
    case AM_Edition::kKRev:
        return static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_vrQ0::create()));
    case AM_Edition::kKestrelize:
        return static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_QXF2::create()));
    default:
        return static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_QXT2::create()));
    }
}

class HalvesAgree : public ::testing::TestWithParam<PluginId> {};

TEST_P(HalvesAgree, OnThePlainValueOfEveryNormalisedPoint) {
    Controller controller(GetParam(), nullptr);
    ASSERT_EQ(controller.result, Result::kOk);
    AM_AudioMan &published = *controller->getAudioMan();

    AM_VST3_Processor::setAudioManFactory(&makeRecordingEdition);
    AM_VST3_Processor *processor = makeProcessor(GetParam());
    ASSERT_EQ(processor->initialize(nullptr), Result::kOk);
    // The factory is shared by the processor class, so it is reset as soon as initialize has built
    // the engine; processors of later tests must not get a recording one.
    AM_VST3_Processor::setAudioManFactory(nullptr);
    ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 512, 48000.0};
    processor->setupProcessing(setup);
    processor->setActive(1);
    auto &engine = *static_cast<RecordingEdition *>(processor->getAudioMan());

    // Every engine parameter the processor sets from a point: data blocks and meters have none.
    std::vector<ParamID> ids;
    std::vector<int> indexes;
    for (int i = 0; i < published.getNumParameters(false); ++i) {
        const ParamInfo *info = published.getParameterInfo(i, false);
        const uint32_t kind = paramValueType(*info);
        if (kind == k_complex || kind == k_meter)
            continue;
        // ids and indexes grow together: entry k of both names the same parameter, once as the
        // host sees it and once as the engine does.
        ids.push_back(TkaParameter::hostIdOf(*info));
        indexes.push_back(i);
    }
    ASSERT_FALSE(ids.empty());

    // Both ends, values just inside them, and fractions such as 1/3 that binary cannot hold
    // exactly, where two differing conversions would round apart.
    const double points[] = {0.0,       1e-7, 0.001, 0.1,  0.25, 1.0 / 3.0, 0.3,   0.5,
                             2.0 / 3.0, 0.7,  0.75,  0.9,  0.99, 0.999,     1.0 - 1e-9, 1.0};
    int compared = 0;
    for (double point : points) {
        SCOPED_TRACE(point);
        Changes changes;
        for (ParamID id : ids)
            changes.add(id, {{0, point}});
        ProcessData data{};
        data.symbolicSampleSize = SampleSize::k32;
        data.numSamples = 0;
        data.inputParameterChanges = &changes;
        engine.handed.clear();
        engine.recording = true;
        ASSERT_EQ(processor->process(data), Result::kOk);
        engine.recording = false;
        // One call per id, no more and no fewer. This also keeps handed[k] in range in the loop
        // below.
        ASSERT_EQ(engine.handed.size(), ids.size());
        for (size_t k = 0; k < ids.size(); ++k) {
            ASSERT_EQ(engine.handed[k].first, indexes[k]);
            // The engine takes a float, so the controller's double is narrowed before comparing.
            // The comparison is exact, with no tolerance, because both halves must round alike.
            const float shown = float(controller->normalizedParamToPlain(ids[k], point));
            EXPECT_EQ(shown, engine.handed[k].second) << "parameter " << indexes[k];
            ++compared;
        }
    }
    RecordProperty("values", compared);
    processor->setActive(0);
    processor->terminate();
    static_cast<IAudioProcessor *>(processor)->release();
}

INSTANTIATE_TEST_SUITE_P(Editions, HalvesAgree,
                         ::testing::Values(AM_Edition::kKestrel2, AM_Edition::kPipit, AM_Edition::kKRev,
                                           AM_Edition::kKestrelize),
                         [](const auto &inInfo) {
                             // The suite name comes from the four bytes of the id, highest first:
                             // 0x41424344 would give "ABCD".
                             std::string text;
                             for (int shift = 24; shift >= 0; shift -= 8)
                                 text += char(inInfo.param >> shift);
                             return text;
                         });

} // namespace

} // namespace amvst3plainvaluestest
