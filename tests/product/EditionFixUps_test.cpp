// The editions' descriptor fix-ups, against a stand-in voice circuit that carries the rows they
// change (the editions' own voice circuits are tested with their modules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "ProductRig.h"
#include "support/LogCapture.h"

namespace {

// "VCC: VoiceCircuit" with the amplitude-compensation rows and the voice-count choice.
class StandInVoiceCircuit : public AM_AudioObject {
  public:
    explicit StandInVoiceCircuit(int inCompensationRows) : AM_AudioObject(nullptr, "VCC: VoiceCircuit") {
        myRows = inCompensationRows;
        setup(AM_Type_AudioModule, myRows + 1, 2, 0, 0);
    }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 5 * 4; }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRows[] = {
            paramRow(0, {.key = "Voicing", .name = "Voicing", .type = k_int, .max = 3, .def = 2}),
            paramRow(1, {.key = "#AmCmp1", .name = "Amp Compensation 1", .max = 1, .def = 1}),
            paramRow(2, {.key = "#AmCmp2", .name = "Amp Compensation 2", .max = 1, .def = 1}),
            paramRow(3, {.key = "#AmCmp3", .name = "Amp Compensation 3", .max = 1, .def = 1}),
            paramRow(4, {.key = "#AmCmp4", .name = "Amp Compensation 4", .max = 1, .def = 1}),
        };
        return inIndex >= 0 && inIndex <= myRows ? &kRows[inIndex] : nullptr;
    }
    void *getParamValueAddress(int inIndex) override {
        return myData && inIndex >= 0 && inIndex <= myRows ? static_cast<int32_t *>(myData) + inIndex
                                                           : nullptr;
    }

  private:
    int myRows;
};

class FixUpEdition : public Kestrel_AudioMan {
  public:
    FixUpEdition(const char *inCode, int inCompensationRows)
        : Kestrel_AudioMan(productrig::code(inCode)), myRows(inCompensationRows) {}
    void buildCircuit() override { addModule(new StandInVoiceCircuit(myRows)); }

  private:
    int myRows;
};

std::vector<float> compensationDefaults(AM_AudioMan &inMan) {
    std::vector<float> defaults;
    for (const char *key : {"#AmCmp1", "#AmCmp2", "#AmCmp3", "#AmCmp4"}) {
        const ParamInfo *info = inMan.findParameter("VCC", key);
        defaults.push_back(info ? info->defaultValue : -1.0f);
    }
    return defaults;
}

int countEntries(const LogCapture &inLog, const std::string &inText) {
    int count = 0;
    for (const std::string &entry : inLog.entries())
        count += entry.find(inText) != std::string::npos;
    return count;
}

// The stand-in's layout is not its edition's: the editions' shared records (the published order
// the first instance of a code builds) are dropped afterwards, so later instances build their own.
class EditionFixUps : public ::testing::Test {
  protected:
    void TearDown() override { AM_SharedPluginData::clearTable(); }
};

} // namespace

// The full edition's voice circuit has no amplitude-compensation rows, so the edition changes no
// such row (even where a circuit carries them) and logs nothing.
TEST_F(EditionFixUps, FullEditionLeavesTheCompensationRowsAlone) {
    for (int rows : {4, 2, 0}) {
        LogCapture log;
        FixUpEdition man("QXT2", rows);
        man.init();
        const std::vector<float> expected = {rows > 0 ? 1.0f : -1.0f, rows > 1 ? 1.0f : -1.0f,
                                             rows > 2 ? 1.0f : -1.0f, rows > 3 ? 1.0f : -1.0f};
        EXPECT_EQ(compensationDefaults(man), expected) << rows;
        EXPECT_EQ(countEntries(log, "Couldn't find param object"), 0) << rows;
    }
}

// The cut-down edition fixes its voice-count choice at 1.
TEST_F(EditionFixUps, CutDownEditionFixesTheVoicing) {
    FixUpEdition man("QXT3", 4);
    man.init();
    const ParamInfo *voicing = man.findParameter("VCC", "Voicing");
    ASSERT_NE(voicing, nullptr);
    EXPECT_EQ(voicing->minValue, 1.0f);
    EXPECT_EQ(voicing->maxValue, 1.0f);
    EXPECT_EQ(voicing->defaultValue, 1.0f);
    EXPECT_EQ(compensationDefaults(man), (std::vector<float>{1, 1, 1, 1}));
}

// The effect and reverb editions change nothing.
TEST_F(EditionFixUps, EffectEditionsChangeNothing) {
    for (const char *edition : {"QXF2", "vrQ0"}) {
        FixUpEdition man(edition, 4);
        man.init();
        EXPECT_EQ(compensationDefaults(man), (std::vector<float>{1, 1, 1, 1})) << edition;
        EXPECT_EQ(man.findParameter("VCC", "Voicing")->maxValue, 3.0f) << edition;
    }
}
