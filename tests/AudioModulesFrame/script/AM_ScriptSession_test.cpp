/*
 * Runs scripts embedded in preset text, and single sections handed straight to a session, and
 * checks what they leave in parameters, script variables and a grid's cells. A KeyWordMan subclass
 * turns the dotted paths of a script into property or method objects, and the compiled code works
 * through these. The preset fixture installs a hook that opens a session when a read needs one,
 * while the two circuit fixtures keep one session, and with it one context, for their whole life.
 */
#include "AudioModulesFrame/script/AM_ScriptSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/AM_ScriptCompiler.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "AudioModulesFrame/script/ParamKeyWords.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"
#include "support/ParaManRig.h"
#include "support/PresetTestInstrument.h"

namespace amscriptsessiontest {

namespace {

// ---- a keyword manager over the preset test instrument: "Module.Key" names a parameter ----------

class ModelProperty : public AMM_ObjectProperty {
  public:
    ModelProperty(FakePresetModel &inModel, int inIndex) : myModel(inModel), myIndex(inIndex) {}
    int32_t getInt() override { return static_cast<int32_t>(getFloat()); }
    float getFloat() override { return myModel.getParam(myIndex); }
    void setInt(int32_t inValue) override { setFloat(static_cast<float>(inValue)); }
    // Both setters end here, so script writes take the model's ordinary path for parameter
    // changes, where the range is applied.
    void setFloat(float inValue) override { myModel.setParam(myIndex, inValue, 44100.0f, true); }

  private:
    FakePresetModel &myModel;
    int myIndex;
};

class ModelKeyWords : public KeyWordMan {
  public:
    // ioCreated, when given, counts constructions. The hook builds one object per session, so the
    // count tells how many sessions were opened.
    explicit ModelKeyWords(FakePresetModel &inModel, int *ioCreated = nullptr) : myModel(inModel) {
        if (ioCreated)
            ++*ioCreated;
    }
    // Splits at the first point: VCF1.Cut becomes the module VCF1 and the key Cut. Null, for a
    // path without a point or a name the model does not know, means there is no such property.
    AMM_ObjectProperty *findProperty(const char *inPath) override {
        const char *point = std::strchr(inPath, '.');
        if (!point)
            return nullptr;
        const std::string module(inPath, point);
        const int index = myModel.index(module.c_str(), point + 1);
        if (index < 0)
            return nullptr;
        auto *property = new ModelProperty(myModel, index);
        addAccessor(property);
        return property;
    }
    int getReadPosition() override { return 0; }
    void setReadPosition(int) override {}
    bool readProperty(const char *, float *) override { return false; }
    bool writeProperty(const char *, float) override { return false; }

  private:
    FakePresetModel &myModel;
};

struct ScriptedInstrument : PresetTestInstrument {
    int sessions = 0;
    ScriptedInstrument() {
        // The factory runs when a session is opened, not here, and captures this, so the
        // instrument has to stay at its address while the hook is installed.
        text.setScriptSectionHook(
            makeScriptSectionHook([this]() { return std::make_unique<ModelKeyWords>(model, &sessions); }));
    }
};

TEST(PresetScripts, SetParametersBetweenTheLinesOfAPreset) {
    ScriptedInstrument a;
    // The script sees what the lines before it set; the lines after it overwrite what it set.
    a.load("#cm=VCF1\nCut=10\nSteps=1\n<? VCF1.Cut = VCF1.Cut * 3; VCF1.Steps = 5; ?>\nSteps=2\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 30);
    EXPECT_EQ(a.get("VCF1", "Steps"), 2);
}

TEST(PresetScripts, ScriptValuesAreClampedLikeAnyOtherChange) {
    ScriptedInstrument a;
    // The passes write 60, then 120 held at 100, then 160 held again; the sum starts from the
    // clamped value read back.
    a.load("#cm=Delay2\nTime=0\n<? int i; for (i = 0; i < 3; i++) { Delay2.Time = Delay2.Time + 60; } ?>\n");
    EXPECT_EQ(a.get("Delay2", "Time"), 100);
}

TEST(PresetScripts, OneContextServesEverySectionOfARead) {
    ScriptedInstrument a;
    LogCapture log;
    // scale and twice are declared in one section and used in the next, with a preset line between
    // them, so the context has to outlive a section: 4 * 2 = 8.
    a.load("#cm=VCF1\n<? float scale = 4; float twice(float v) { return v * 2; } ?>\nCut=1\n"
           "<? VCF1.Cut = twice(scale); ?>\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 8);
    EXPECT_EQ(a.sessions, 1);
    EXPECT_TRUE(log.contains("scale = 4.00")); // the tear-down at the end of the read
    // The next read starts without them: the section fails and Cut, not named, takes its default.
    a.load("#cm=VCF1\n<? VCF1.Cut = twice(1); ?>\nSteps=3\n");
    EXPECT_EQ(a.sessions, 2);
    EXPECT_TRUE(log.contains("Code -63"));
    EXPECT_EQ(a.get("VCF1", "Cut"), 75);
    EXPECT_EQ(a.get("VCF1", "Steps"), 3);
}

TEST(PresetScripts, ASectionThatFailsIsPassedOverWhole) {
    ScriptedInstrument a;
    LogCapture log;
    // The reader has to find the closing mark although compiling stopped early, and go on with
    // Steps=3 behind it.
    a.load("#cm=VCF1\nCut=10\n<? VCF1.Cut = 1 +;\nCut=77\n?>\nSteps=3\n");
    EXPECT_TRUE(log.contains("Error in Line 3: Code -86"));
    EXPECT_EQ(a.get("VCF1", "Cut"), 10); // neither run nor read as a preset line
    EXPECT_EQ(a.get("VCF1", "Steps"), 3);
}

TEST(PresetScripts, LinesAreCountedThroughSections) {
    ScriptedInstrument a;
    LogCapture log;
    a.load("#cm=VCF1\n<?\nint x = 1;\n/* two\nlines */\n?>\n<? x = 2 +; ?>\n");
    EXPECT_TRUE(log.contains("Error in Line 7: Code -86"));
}

TEST(PresetScripts, WithoutAHookSectionsArePassedOver) {
    PresetTestInstrument a;
    a.load("#cm=VCF1\n<? VCF1.Cut = 1; ?>Cut=21\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 21);
}

// ---- the parameter manager's names --------------------------------------------------------------

std::vector<ParamInfo> lfoRows() {
    // The numbers are minimum, maximum and default. Gain1 and Gain2 end in digits so that scripts
    // can reach them as Gain[1] and Gain[2].
    return {rigRow("Rate", k_float, 0, 100, 10), rigRow("Wave", k_int, 0, 4, 1),
            rigRow("Gain1", k_float, 0, 10, 1), rigRow("Gain2", k_float, 0, 10, 2),
            rigRow("Level", k_meter, 0, 1, 0)};
}

struct ParamCircuit {
    ParamCircuit() {
        lfo[0] = rig.add(new RigModule("LFO1: LFO1", lfoRows()));
        lfo[1] = rig.add(new RigModule("LFO2: LFO2", lfoRows()));
        lfo[2] = rig.add(new RigModule("LFO3: LFO3", lfoRows()));
        // build comes after the modules are added and before the session, whose key words are
        // given the rig's parameter manager.
        rig.build();
        session = std::make_unique<AM_PresetScriptSession>(
            std::make_unique<ParamKeyWords>(rig.paraMan, &rig.context));
    }
    // Passes the section as it stands behind its opening mark, which is why a closing mark is
    // appended. Returns 0 if it compiled and the error code otherwise.
    int run(const std::string &inSection) {
        const std::string text = inSection + " ?>";
        int line = 1;
        session->runSection(text.c_str(), static_cast<int>(text.size()), line);
        return session->context().lastCompileError();
    }
    float param(int inLfo, const char *inKey) {
        return rig.paraMan->getParam(rig.indexOf(lfo[inLfo]->getShortName(), inKey));
    }
    int intVariable(const char *inName) {
        ScriptVariable *v = session->context().findVariable(inName, static_cast<int>(std::strlen(inName)));
        return v ? session->context().intVariable(v->storage) : -1;
    }
    // Declared before the session so that it is destroyed after it, since the session's key words
    // were given the rig's manager and context.
    ParaManRig rig{0, 0, 0};
    RigModule *lfo[3] = {};
    std::unique_ptr<AM_PresetScriptSession> session;
};

TEST(ParamScripts, NamedAndSubscriptedPathsReadAndWrite) {
    ParamCircuit c;
    ASSERT_EQ(c.run("LFO2.Rate = 42; int i; for (i = 1; i <= 3; i++) LFO[i].Gain[2] = i;"), 0);
    EXPECT_EQ(c.param(1, "Rate"), 42);
    EXPECT_EQ(c.param(0, "Gain2"), 1);
    EXPECT_EQ(c.param(2, "Gain2"), 3);
    EXPECT_EQ(c.param(2, "Gain1"), 1); // untouched
    // LFO3's Rate goes from its default 10 to 15. Wave is an int with default 1, so adding 2.7
    // loses the fraction and gives 3.
    ASSERT_EQ(c.run("LFO[3].Rate += 5; LFO1.Wave = LFO1.Wave + 2.7;"), 0);
    EXPECT_EQ(c.param(2, "Rate"), 15);
    EXPECT_EQ(c.param(0, "Wave"), 3);
}

TEST(ParamScripts, AttributesAndCountsAreRead) {
    ParamCircuit c;
    const std::string module = std::to_string(c.lfo[1]->getModuleIndex());
    // LFO[2] means the number in the name LFO2, while Module takes the module index and Parameter
    // counts from 0, so Parameter[1] is Wave, the second row.
    ASSERT_EQ(c.run("int n = Global.numModules; int p = LFO1.numParameters; int w = LFO[2].Wave.max; "
                    "int t = Module[" +
                    module + "].Parameter[1].type;"),
              0);
    EXPECT_EQ(c.intVariable("n"), c.rig.context.moduleCount);
    EXPECT_EQ(c.intVariable("p"), 5);
    EXPECT_EQ(c.intVariable("w"), 4);
    EXPECT_EQ(c.intVariable("t"), k_int); // Wave
}

TEST(ParamScripts, WritesToMetersAndAttributesChangeNothing) {
    ParamCircuit c;
    // Assignments to a meter or an attribute compile and are then dropped, not rejected as errors.
    ASSERT_EQ(c.run("LFO1.Level = 1; LFO1.Rate.min = 50; Global.numModules = 0;"), 0);
    EXPECT_EQ(c.param(0, "Level"), 0);
    EXPECT_EQ(c.rig.paraMan->getGlobalParamInfo(c.rig.indexOf("LFO1", "Rate"))->minValue, 0);
}

TEST(ParamScripts, PresetsLoadedByTheParameterManagerRunTheirScripts) {
    ParamCircuit c;
    // The section also writes to LFO3 although the current module is LFO2, and the Wave line
    // behind it must still go to LFO2.
    const std::string text =
        "#defaults=no\n#cm=LFO2\nRate=20\n<? LFO2.Rate = LFO2.Rate + 1; LFO[3].Gain[1] = 7; ?>\nWave=2\n";
    c.rig.paraMan->setState(text.data(), static_cast<int>(text.size()), 0);
    EXPECT_EQ(c.param(1, "Rate"), 21);
    EXPECT_EQ(c.param(2, "Gain1"), 7);
    EXPECT_EQ(c.param(1, "Wave"), 2);
}

TEST(ParamScripts, UnknownNamesAreCompileErrors) {
    ParamCircuit c;
    EXPECT_EQ(c.run("LFO1.Nothing = 1;"), kErrUnknownPath);
    EXPECT_EQ(c.run("LFO9.Rate = 1;"), kErrUnknownPath);
}

// ---- module methods: the grid's wiring and data written from script arrays -------------------

// Takes a whole float array of the script: the envelope points a script writes.
class SetPointsMethod : public AM_AudioObjectMethod {
  public:
    explicit SetPointsMethod(std::vector<float> &outPoints)
        : AM_AudioObjectMethod("If"), myPoints(outPoints) {}
    // The argument is the array's slot, not its data, so the elements are fetched from the
    // context. They are copied because the pointer leads into the context's storage. Without a
    // context or an array the points stay as they are and the script gets 0.
    int32_t callInt(AM_ScriptContext *inContext) override {
        int length = 0;
        const float *points = inContext ? inContext->floatArray(args[1].asInt, &length) : nullptr;
        if (!points)
            return 0;
        myPoints.assign(points, points + length);
        return length;
    }
    float callFloat(AM_ScriptContext *) override { return 0; }

  private:
    std::vector<float> &myPoints;
};

// "Grid.setCell" and "Grid.clear" from the grid itself, "Env1.setPoints" from a stand-in envelope.
class MethodKeyWords : public KeyWordMan {
  public:
    MethodKeyWords(AM_GridCircuit *inGrid, std::vector<float> &outPoints)
        : myGrid(inGrid), myPoints(outPoints) {}
    AMM_ObjectMethod *findMethod(const char *inPath) override {
        const char *point = std::strchr(inPath, '.');
        if (!point)
            return nullptr;
        const std::string module(inPath, point);
        AM_PathSegment segments[1] = {};
        // The buffer is zeroed and filled one byte short of its size, so a longer name is cut but
        // stays terminated.
        std::strncpy(segments[0], point + 1, sizeof segments[0] - 1);
        AMM_ObjectMethod *method = nullptr;
        if (module == "Grid")
            method = myGrid->getMethod(segments, 1);
        else if (module == "Env1" && std::strcmp(segments[0], "setPoints") == 0)
            method = new SetPointsMethod(myPoints);
        addAccessor(method);
        return method;
    }
    int getReadPosition() override { return 0; }
    void setReadPosition(int) override {}
    bool readProperty(const char *, float *) override { return false; }
    bool writeProperty(const char *, float) override { return false; }

  private:
    AM_GridCircuit *myGrid;
    std::vector<float> &myPoints;
};

struct MethodCircuit {
    MethodCircuit() : bench(5) {
        grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 1, 4, 12);
        ramp = new bench::RampSource("Osc: Ramp");
        half = new bench::Gain("Half: Half", AM_Type_Switchable);
        // EXPECT and not ASSERT, because a failing ASSERT returns a value from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(grid->addAudioChild(ramp));
        EXPECT_TRUE(grid->addAudioChild(half));
        bench.add(grid);
        bench.prepare(44100.0f, 1);
        session = std::make_unique<AM_PresetScriptSession>(std::make_unique<MethodKeyWords>(grid, points));
    }
    int run(const std::string &inSection) {
        const std::string text = inSection + " ?>";
        int line = 1;
        session->runSection(text.c_str(), static_cast<int>(text.size()), line);
        return session->context().lastCompileError();
    }
    bench::ModuleBench bench;
    AM_GridCircuit *grid;
    bench::RampSource *ramp;
    bench::Gain *half;
    std::vector<float> points;
    std::unique_ptr<AM_PresetScriptSession> session;
};

TEST(MethodScripts, RewireTheGrid) {
    MethodCircuit c;
    const std::string modules = "int osc = " + std::to_string(c.ramp->getModuleIndex()) +
                                "; int half = " + std::to_string(c.half->getModuleIndex()) + ";";
    ASSERT_EQ(c.run(modules + " int done = Grid.setCell(2, 0, half, 0, 0); Grid.setCell(0, 1, osc, 0, 0);"),
              0);
    // setCell takes the column before the row, while cells is indexed row first, so setCell(2, 0,
    // ...) fills cells[0][2]. The low two flag bits are 1 after setCell and 2 after clear.
    EXPECT_STREQ(c.grid->structure().cells[0][2].shortName, "Half");
    EXPECT_EQ(c.grid->structure().cells[0][2].flags & 0x3u, 0x1u);
    EXPECT_STREQ(c.grid->structure().cells[1][0].shortName, "Osc");
    ASSERT_EQ(c.run("Grid.clear( );"), 0);
    EXPECT_EQ(c.grid->structure().cells[0][2].flags & 0x3u, 0x2u);
}

TEST(MethodScripts, CallsAreCheckedAgainstTheSignature) {
    MethodCircuit c;
    // setCell takes five arguments, so two are a count error. clear takes none, and an argument
    // given to it is reported under a different code.
    EXPECT_EQ(c.run("Grid.setCell(1, 2);"), kErrArgumentCount);
    EXPECT_EQ(c.run("Grid.clear(1);"), kErrMalformedCall);
    EXPECT_EQ(c.run("Grid.unknown(1);"), kErrUnknownPath);
}

TEST(MethodScripts, WriteEnvelopeDataFromAScriptArray) {
    MethodCircuit c;
    // The list fills four of the five elements and the last is stored by subscript, so the method
    // has to see the array as it stands at the call, in its full declared length.
    ASSERT_EQ(c.run("float pts[5] = {0, 1, 0.5, 0.25}; pts[4] = 0.125; int n = Env1.setPoints(pts);"), 0);
    EXPECT_EQ(c.points, (std::vector<float>{0.0f, 1.0f, 0.5f, 0.25f, 0.125f}));
    // a value where the method wants a whole array, or an array of the other type, does not compile
    EXPECT_EQ(c.run("Env1.setPoints(3);"), kErrArgumentKind);
    EXPECT_EQ(c.run("int ipts[2]; Env1.setPoints(ipts);"), kErrArgumentKind);
}

} // namespace

} // namespace amscriptsessiontest
