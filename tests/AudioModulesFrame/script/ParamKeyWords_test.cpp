/*
 * Builds a small rack of three LFO modules and one VCF, and checks how script paths such as
 * LFO@.Rate become accessors on its parameters. A test makes its own Circuit, asks words for an
 * accessor, fills in the subscripts that stand for the @ signs, and compares the result with the
 * parameter manager's own value. An accessor picks its target at the read or write, so one object
 * can be pointed at several modules in turn. A path that names nothing gives nullptr, while a
 * subscript out of range still gives an accessor, which then reads zero.
 */
#include "AudioModulesFrame/script/ParamKeyWords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "support/LogCapture.h"
#include "support/ParaManRig.h"
#include "support/ScriptAssembler.h"

namespace paramkeywordstest {

namespace {

// Returns the first argument plus the target's module index.
class IndexMethod : public AM_AudioObjectMethod {
  public:
    IndexMethod() : AM_AudioObjectMethod("II") {}
    // The first argument sits in args[1], not args[0]. target() follows subscripts[0], so the same
    // object answers differently for each module.
    int32_t callInt(AM_ScriptContext *) override { return args[1].asInt + target()->getModuleIndex(); }
    float callFloat(AM_ScriptContext *) override { return 0; }
};

class MethodModule : public RigModule {
  public:
    using RigModule::RigModule;
    // Matches only a path of the single segment "offset" and makes a new object for each match.
    // The nullptr for all else is what lets LFO1.nothing fail in the Methods test.
    AMM_ObjectMethod *getMethod(const AM_PathSegment *inSegments, int inCount) override {
        return inCount == 1 && std::string(inSegments[0]) == "offset" ? new IndexMethod : nullptr;
    }
};

// Row order matters, because SubParameterFamilies addresses rows by number. With gains the rows
// are Rate 0, Wave 1, Level 2, the gains 3 to 5, Env1 Att 6, Env1 Dec 7, Env2 Att 8, Env2 Dec 9
// and Hidden 10. A row inserted before these shifts them.
std::vector<ParamInfo> lfoRows(bool inWithGains) {
    std::vector<ParamInfo> rows = {rigRow("Rate", k_float, 0, 100, 10), rigRow("Wave", k_int, 0, 4, 1),
                                   rigRow("Level", k_meter, 0, 1, 0)};
    // Without gains the envelope rows move up by three, so Env1 Att is row 3 instead of row 6.
    // LFO3 is built this way to differ from its two neighbours.
    if (inWithGains)
        for (const char *g : {"Gain1", "Gain2", "Gain3"})
            rows.push_back(rigRow(g, k_float, 0, 200, 100));
    for (const char *e : {"Env1 Att", "Env1 Dec", "Env2 Att", "Env2 Dec"})
        rows.push_back(rigRow(e, k_float, 0, 100, 5));
    rows.push_back(rigRow("Hidden", k_float, 0, 1, 0, ParamFlag::kHidden));
    return rows;
}

struct Circuit {
    Circuit() {
        lfo[0] = rig.add(new MethodModule("LFO1: LFO1", lfoRows(true)));
        lfo[1] = rig.add(new MethodModule("LFO2: LFO2", lfoRows(true)));
        lfo[2] = rig.add(new MethodModule("LFO3: LFO3", lfoRows(false)));
        // The gains start at 1 and 2, unlike the LFO gains, which start at 100, so a read value
        // tells which row it came from.
        vcf = rig.add(new RigModule("VCF1: VCF1", {rigRow("Cutoff", k_float, 20, 20000, 1000),
                                                   rigRow("Gain1", k_float, 0, 10, 1),
                                                   rigRow("Gain2", k_float, 0, 10, 2)}));
        rig.build();
        words = std::make_unique<ParamKeyWords>(rig.paraMan, &rig.context);
    }
    // Gives the index in the parameter manager's table, the number that getParam and setParam
    // take, where a subscript counts within a module or family.
    int index(AM_AudioObject *inModule, const char *inKey) const {
        return rig.indexOf(inModule->getShortName(), inKey);
    }
    // Passes nullptr on for an unknown path, so tests assert on the result before using it. The
    // three subscripts are written whether or not the path has an @, and unused ones stay 0.
    AMM_ObjectProperty *property(const char *inPath, int s0 = 0, int s1 = 0, int s2 = 0) {
        AMM_ObjectProperty *p = words->findProperty(inPath);
        if (p) {
            p->subscripts[0] = static_cast<int16_t>(s0);
            p->subscripts[1] = static_cast<int16_t>(s1);
            p->subscripts[2] = static_cast<int16_t>(s2);
        }
        return p;
    }
    // Must stay declared before words, which is given the rig's manager and the address of its
    // context: members are destroyed in reverse order, so words goes first.
    ParaManRig rig{0, 0, 0};
    RigModule *lfo[3] = {};
    RigModule *vcf = nullptr;
    std::unique_ptr<ParamKeyWords> words;
};

TEST(ParamProperties, ANamedParameterReadsAndWritesThroughTheParameterManager) {
    Circuit c;
    AMM_ObjectProperty *rate = c.property("LFO2.Rate");
    ASSERT_NE(rate, nullptr);
    // The value type follows the row's kind: 0 here for the k_float row Rate, 1 below for the
    // k_int row Wave.
    EXPECT_EQ(rate->valueType, 0);
    EXPECT_EQ(rate->getFloat(), 10.0f);
    // Opened only now, so the entry found below comes from the write and not from building the
    // circuit.
    LogCapture log;
    rate->setFloat(42.5f);
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.lfo[1], "Rate")), 42.5f);
    EXPECT_TRUE(log.contains("setting Parameter"));
    rate->setFloat(1000.0f); // clamped like every other change
    EXPECT_EQ(rate->getFloat(), 100.0f);
    EXPECT_EQ(rate->getInt(), 100);
    AMM_ObjectProperty *wave = c.property("LFO2.Wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->valueType, 1);
}

TEST(ParamProperties, ModuleArraysAreOneBasedAndOutOfRangeReadsZero) {
    Circuit c;
    // Gives the three LFOs the rates 11, 22 and 33, so each read shows which module it reached.
    for (int k = 0; k < 3; ++k)
        c.rig.paraMan->setParam(c.index(c.lfo[k], "Rate"), 11.0f * (k + 1), 44100.0f, true);
    AMM_ObjectProperty *rate = c.property("LFO@.Rate");
    ASSERT_NE(rate, nullptr);
    // Subscripts below 1 fall back to the first module, so 0 and -3 both read 11. A subscript past
    // the last module has no target, so 4 reads 0 and not the 33 of LFO3.
    const std::pair<int, float> cases[] = {{2, 22}, {0, 11}, {1, 11}, {3, 33}, {4, 0}, {-3, 11}};
    for (auto [subscript, want] : cases) {
        rate->subscripts[0] = static_cast<int16_t>(subscript);
        EXPECT_EQ(rate->getFloat(), want) << "LFO[" << subscript << "]";
    }
    rate->subscripts[0] = 4;
    rate->setFloat(50); // no target: nothing happens
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.lfo[2], "Rate")), 33.0f);
}

TEST(ParamProperties, ParameterFamiliesAreOneBased) {
    Circuit c;
    AMM_ObjectProperty *gain = c.property("VCF1.Gain@");
    ASSERT_NE(gain, nullptr);
    // The parameter's number goes in subscripts[1] even though the module is written out: the slot
    // depends on the place in the path, not on how many @ signs it has. As with modules, 0 reads
    // the first gain, and 3 is past the family of two.
    const std::pair<int, float> cases[] = {{1, 1}, {0, 1}, {2, 2}, {3, 0}};
    for (auto [subscript, want] : cases) {
        gain->subscripts[1] = static_cast<int16_t>(subscript);
        EXPECT_EQ(gain->getFloat(), want) << "Gain[" << subscript << "]";
    }
}

TEST(ParamProperties, SubParameterFamilies) {
    Circuit c;
    // rows 8 and 9 of an LFO with gains: "Env2 Att", "Env2 Dec" (their keys are cut to 7 letters)
    c.rig.paraMan->setParam(c.lfo[0]->getParamBase() + 8, 77, 44100.0f, true);
    c.rig.paraMan->setParam(c.lfo[0]->getParamBase() + 9, 88, 44100.0f, true);
    // Env2 Att lies two rows after Env1 Att, so the subscript has to step over the Dec row between
    // them. Reading 77 and not 88 shows that it does.
    AMM_ObjectProperty *att = c.property("LFO1.Env@.Att", 0, 2);
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(att->getFloat(), 77.0f);
    // The same family with its number written into the path, so no subscript is needed.
    AMM_ObjectProperty *env = c.property("LFO1.Env2.Dec");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->getFloat(), 88.0f);
    // An attribute may follow a family member: subscript 1 picks Env1 Att, whose row ends at 100.
    AMM_ObjectProperty *max = c.property("LFO1.Env@.Att.max", 0, 1);
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->getFloat(), 100.0f);
}

TEST(ParamProperties, AttributesReadTheDescriptorAndIgnoreWrites) {
    Circuit c;
    AMM_ObjectProperty *min = c.property("VCF1.Cutoff.min");
    AMM_ObjectProperty *id = c.property("VCF1.Cutoff.id");
    AMM_ObjectProperty *moduleId = c.property("VCF1.Cutoff.moduleID");
    ASSERT_TRUE(min && id && moduleId);
    EXPECT_EQ(min->getFloat(), 20.0f);
    EXPECT_EQ(id->getInt(), c.index(c.vcf, "Cutoff"));
    EXPECT_EQ(id->valueType, 1);
    EXPECT_EQ(moduleId->getInt(), c.vcf->getModuleIndex());
    // 500 lies inside Cutoff's own range of 20 to 20000, so a write that reached the parameter
    // instead of the attribute would show below as a value other than 1000.
    min->setFloat(500);
    EXPECT_EQ(min->getFloat(), 20.0f);
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.vcf, "Cutoff")), 1000.0f);
}

TEST(ParamProperties, MetersAndHiddenParametersIgnoreWritesSilently) {
    Circuit c;
    AMM_ObjectProperty *level = c.property("LFO1.Level");
    AMM_ObjectProperty *hidden = c.property("LFO1.Hidden");
    ASSERT_TRUE(level && hidden);
    // Both writes below use 0.5, which is inside the rows' range of 0 to 1, so clamping cannot be
    // what leaves Hidden at 0. The empty log contrasts with the "setting Parameter" entry of an
    // ordinary write.
    LogCapture log;
    level->setFloat(0.5f);
    hidden->setFloat(0.5f);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.lfo[0], "Hidden")), 0.0f);
}

TEST(AnyProperties, ModuleAndParameterByZeroBasedNumber) {
    Circuit c;
    AMM_ObjectProperty *any = c.property("Module@.Parameter@");
    ASSERT_NE(any, nullptr);
    for (AM_AudioObject *m :
         {static_cast<AM_AudioObject *>(c.lfo[1]), static_cast<AM_AudioObject *>(c.vcf)}) {
        // Module@ takes the module index as it is, unlike LFO@, which counts from 1. Parameter 0
        // is the row at the module's getParamBase().
        any->subscripts[0] = static_cast<int16_t>(m->getModuleIndex());
        any->subscripts[1] = 0;
        EXPECT_EQ(any->getFloat(), c.rig.paraMan->getParam(m->getParamBase()));
    }
    // subscripts[0] still selects the VCF from the loop's last pass. Its three rows have the
    // numbers 0 to 2, so 3 must read 0 and not run on into whatever follows in the table.
    any->subscripts[1] = static_cast<int16_t>(c.vcf->getNumParams()); // one past the module's parameters
    EXPECT_EQ(any->getFloat(), 0.0f);
    any->subscripts[0] = static_cast<int16_t>(c.rig.context.moduleCount);
    any->subscripts[1] = 0;
    EXPECT_EQ(any->getFloat(), 0.0f);
    // subscripts[1] is still 0, which for the VCF is Cutoff, its first row.
    any->subscripts[0] = static_cast<int16_t>(c.vcf->getModuleIndex());
    any->setFloat(2000.0f);
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.vcf, "Cutoff")), 2000.0f);
}

TEST(AnyProperties, ModuleAttributesAndGlobalCounts) {
    Circuit c;
    AMM_ObjectProperty *id = c.property("LFO@.id", 2);
    AMM_ObjectProperty *count = c.property("VCF1.numParameters");
    AMM_ObjectProperty *modules = c.property("Global.numModules");
    AMM_ObjectProperty *params = c.property("Global.numParameters");
    ASSERT_TRUE(id && count && modules && params);
    EXPECT_EQ(id->getInt(), c.lfo[1]->getModuleIndex());
    EXPECT_EQ(count->getInt(), 3);
    EXPECT_EQ(modules->getInt(), c.rig.context.moduleCount);
    EXPECT_EQ(params->getInt(), c.rig.paraMan->getNumParams());
    // The counts are read-only: the write is dropped and the next read still gives the real
    // number.
    modules->setInt(1);
    EXPECT_EQ(modules->getInt(), c.rig.context.moduleCount);
    // There are three LFOs, so 9 finds no module: the read gives 0 and the log names the subscript
    // as it was set.
    id->subscripts[0] = 9;
    LogCapture log;
    EXPECT_EQ(id->getInt(), 0);
    EXPECT_TRUE(log.contains("NO MODULE FOUND! 9"));
}

TEST(AnyProperties, GlobalParameterIsRangeChecked) {
    Circuit c;
    AMM_ObjectProperty *p = c.property("Global.Parameter@");
    ASSERT_NE(p, nullptr);
    const int cutoff = c.index(c.vcf, "Cutoff");
    // The number is an index into the whole parameter table and goes in subscripts[1], although
    // the path has no module subscript.
    p->subscripts[1] = static_cast<int16_t>(cutoff);
    EXPECT_EQ(p->getFloat(), 1000.0f);
    // Just below the table, just past it, and the largest value an int16_t subscript holds. The
    // write in the loop has no check of its own; it sends the same bad numbers down the write path
    // as well.
    for (int bad : {-1, c.rig.paraMan->getNumParams(), 32767}) {
        p->subscripts[1] = static_cast<int16_t>(bad);
        EXPECT_EQ(p->getFloat(), 0.0f) << bad;
        p->setFloat(1.0f);
    }
}

TEST(PathErrors, PathsThatNameNothingGiveNoAccessor) {
    Circuit c;
    // The causes differ: a module without a parameter, a module not in the rack, an unknown row or
    // attribute, Module@ followed by a name instead of Parameter@, a segment too many, an unknown
    // global, a family that LFO3 lacks, an unknown module family and an unknown envelope stage.
    const char *paths[] = {"VCF1",           "VCF2.Cutoff",
                           "VCF1.Resonance", "LFO1.Rate.colour",
                           "Module@.Rate",   "Module@.Parameter@.x.min",
                           "Global.nothing", "LFO@.Gain@",
                           "XYZ@.Rate",      "LFO1.Env@.Sus"};
    for (const char *path : paths)
        EXPECT_EQ(c.words->findProperty(path), nullptr) << path;
}

TEST(PathErrors, AFamilyMissingInALaterModuleIsACompileError) {
    Circuit c;
    // LFO3 has no Gain family, so LFO[i].Gain[j] would read another module's parameters.
    LogCapture log;
    EXPECT_EQ(c.words->findProperty("LFO@.Gain@"), nullptr);
    EXPECT_TRUE(log.contains("does not name a parameter in every module"));
    // LFO3 has the envelope rows too, only three rows earlier than the others. A family must exist
    // in every module but need not start at the same row.
    EXPECT_NE(c.words->findProperty("LFO@.Env@.Att"), nullptr);
}

TEST(Methods, AMethodPathGathersItsTargetModules) {
    Circuit c;
    AMM_ObjectMethod *method = c.words->findMethod("LFO@.offset");
    ASSERT_NE(method, nullptr);
    // All three LFOs are gathered when the path is looked up; the subscript set afterwards,
    // counted from 1, picks one of them for the call.
    EXPECT_EQ(method->targetCount, 3);
    method->subscripts[0] = 3;
    method->args[1].asInt = 100;
    EXPECT_EQ(method->callInt(nullptr), 100 + c.lfo[2]->getModuleIndex());
    EXPECT_EQ(c.words->findMethod("LFO1.nothing"), nullptr);
    // VCF1 exists but is a plain RigModule without the getMethod override, whereas Nowhere is no
    // module at all.
    EXPECT_EQ(c.words->findMethod("VCF1.offset"), nullptr);
    EXPECT_EQ(c.words->findMethod("Nowhere.offset"), nullptr);
}

TEST(Machine, CompiledStyleCodeReadsAndWritesProperties) {
    Circuit c;
    auto context = std::make_unique<AM_ScriptContext>(c.words.get());
    AMM_ObjectProperty *rate = c.words->findProperty("LFO@.Rate");
    ASSERT_NE(rate, nullptr);
    // The module number is taken from register 5 when the code runs. Loading 1 before the read and
    // 3 before the store makes this one accessor read LFO1 and then write LFO3: 10 + 7.5 = 17.5.
    rate->subscriptRegisters[0] = 5;
    scriptasm::Assembler a(*context);
    // LFO[3].Rate = LFO[1].Rate + 7.5
    a.loadI(5, 1).withHandler(kOpLoadObjF, scriptOpcode(kOpLoadObjF).handler, 0, 0, rate);
    a.loadF(1, 7.5f).op(kOpAdd, 0, 1).loadI(5, 3);
    a.withHandler(kOpStoreObjF, scriptOpcode(kOpStoreObjF).handler, 0, 0, rate).eol();
    a.run();
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.lfo[2], "Rate")), 17.5f);
    context->dumpVariables(); // clears the accessors with the read
    EXPECT_EQ(c.words->accessors(), nullptr);
}

TEST(ImmediateAccess, ReadAndWriteByPath) {
    Circuit c;
    float value = -1;
    EXPECT_TRUE(c.words->readProperty("VCF1.Cutoff", &value));
    EXPECT_EQ(value, 1000.0f);
    EXPECT_TRUE(c.words->readProperty("VCF1.Cutoff.max", &value));
    EXPECT_EQ(value, 20000.0f);
    EXPECT_TRUE(c.words->writeProperty("VCF1.Cutoff", 300.0f));
    EXPECT_EQ(c.rig.paraMan->getParam(c.index(c.vcf, "Cutoff")), 300.0f);
    EXPECT_FALSE(c.words->readProperty("VCF1.Parameter0", &value));
    // True means that the path was understood, not that a parameter stands behind it: the value
    // comes back as 0.
    EXPECT_TRUE(c.words->readProperty("VCF1.Parameter99999", &value)); // outside the table: no parameter
    EXPECT_EQ(value, 0.0f);
}

} // namespace

} // namespace paramkeywordstest
