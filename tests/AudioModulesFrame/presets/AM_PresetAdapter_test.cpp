/*
 * Runs AM_PresetAdapter through a small subclass that is given rename tables, correction rules
 * and, if wanted, a template preset. A load whose "#AM" line names the adapter's product first
 * calls loadTemplate, which may start a second load on the same text object, and then reads the
 * preset's own lines through the renames. useDefaults keeps that preset from resetting what its
 * template has just set. The rules are tried directly with applyRules on the model.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "support/LogCapture.h"
#include "support/PresetTestInstrument.h"

namespace {

const AM_NamePair kModules[] = {{"VMix", "Delay2"}, {"Flt", "VCF1"}};
// Each "#cm" entry opens a group for the module named by its present name; the pairs behind it map
// old keys to new ones up to the next "#cm".
const AM_NamePair kAliases[] = {
    {"#cm", "Delay2"}, {"Vol", "Fb"}, {"Len", "Time"}, {"#cm", "LFOG"}, {"Pan", "Rate"}};

// An edition's adapter as the product defines them: tables, and optionally a template.
class TestAdapter : public AM_PresetAdapter {
  public:
    TestAdapter(const char *inProduct, const AM_AdapterRule *inRules = nullptr, int inNumRules = 0)
        : AM_PresetAdapter(nullptr, 0x51585433, inProduct) {
        // The counts are passed by hand and must follow the tables when an entry is added; the
        // "#cm" entries count too.
        setModuleRenames(kModules, 2);
        setParameterAliases(kAliases, 5);
        setRules(inRules, inNumRules);
    }
    // A template brings its own defaults with its load, so a second reset by the preset would wipe
    // out the template's values.
    bool useDefaults() override { return !myTemplate; }
    void loadTemplate() override {
        // Counted before the check, so a load without a template shows that the hook was called.
        ++myTemplateLoads;
        if (myTemplate)
            myTarget->setState(myTemplate, int(std::strlen(myTemplate)), 0);
    }
    // Both pointers are kept as they are, so target and template text must outlive the loads.
    void setTemplate(AM_PresetText *inTarget, const char *inTemplate) {
        myTarget = inTarget;
        myTemplate = inTemplate;
    }
    int myTemplateLoads = 0;

  private:
    AM_PresetText *myTarget = nullptr;
    const char *myTemplate = nullptr;
};

TEST(PresetAdapter, RenamesModulesAndTheirAliasedKeys) {
    TestAdapter adapter("Pipit");
    // The new name is written into this buffer, so it needs room for it: "Delay2" takes seven
    // characters with its terminator.
    char name[8] = "VMix";
    EXPECT_TRUE(adapter.renameModule(name));
    EXPECT_STREQ(name, "Delay2");
    // The key is looked up in the group of the module renamed last, so renameModule has to come
    // first.
    EXPECT_STREQ(adapter.renameParameter("Vol"), "Fb");
    EXPECT_STREQ(adapter.renameParameter("Pan"), "Pan"); // the next group's alias does not apply
    char plain[8] = "VCF1";
    EXPECT_FALSE(adapter.renameModule(plain));
    EXPECT_STREQ(plain, "VCF1");
}

TEST(PresetAdapter, ImportedPresetIsReadThroughTheTables) {
    PresetTestInstrument a;
    TestAdapter adapter("Pipit");
    a.model.adapters.push_back(&adapter);
    a.load("#AM=Pipit\n#Vers=1\n#Endian=little\n#cm=VMix\nVol=12\nLen=34\n#cm=Flt\nCut=5\nPan=7\n");
    EXPECT_EQ(a.get("Delay2", "Fb"), 12);
    EXPECT_EQ(a.get("Delay2", "Time"), 34);
    EXPECT_EQ(a.get("VCF1", "Cut"), 5);
    EXPECT_EQ(adapter.myTemplateLoads, 1);
}

struct RuleCase {
    std::int32_t operation;
    float a, b, before, after;
};

class PresetAdapterRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PresetAdapterRules, CorrectsTheValue) {
    const RuleCase c = GetParam();
    // The fields are module, key, operation and the two operands.
    const AM_AdapterRule rule = {"Delay2", "Fb", c.operation, c.a, c.b};
    PresetTestInstrument a;
    a.set("Delay2", "Fb", c.before);
    TestAdapter adapter("Pipit", &rule, 1);
    adapter.applyRules(a.model);
    EXPECT_FLOAT_EQ(a.get("Delay2", "Fb"), c.after);
}

// The results follow these forms for a value v: 0 is v * a, 1 is v * a + b, 2 moves v towards b as
// in 50 + (100 - 50) * 0.5 = 75, 3 is v + a, and 4 puts a in its place. Operation 9 is unknown and
// leaves the value alone.
INSTANTIATE_TEST_SUITE_P(Table, PresetAdapterRules,
                         ::testing::Values(RuleCase{0, 0.5f, 0, 80, 40}, RuleCase{1, 0.5f, 10, 80, 50},
                                           RuleCase{2, 0.5f, 50, 100, 75}, RuleCase{2, 0.5f, 50, 0, 25},
                                           RuleCase{3, 5, 0, 80, 85}, RuleCase{4, 12, 0, 80, 12},
                                           RuleCase{9, 12, 0, 80, 80}));

TEST(PresetAdapter, RuleForAMissingParameterChangesNothing) {
    const AM_AdapterRule rule = {"Nope", "Fb", 4, 1, 0};
    PresetTestInstrument a;
    TestAdapter adapter("Pipit", &rule, 1);
    // Counting the set calls also catches a write that would happen to store the same value.
    const int calls = a.model.setParamCalls;
    adapter.applyRules(a.model);
    EXPECT_EQ(a.model.setParamCalls, calls);
}

TEST(PresetAdapter, TemplateIsLoadedFirstAndKeepsThePresetsMetaTexts) {
    PresetTestInstrument a;
    TestAdapter adapter("Pipit");
    // The template names another product than the adapter's, so its load does not call the adapter
    // again and the depth ends at 2.
    adapter.setTemplate(&a.text, "#AM=Kestrel2\n#cm=LFOG\nRate=61\n#cm=Delay2\nTime=62\n");
    a.model.adapters.push_back(&adapter);
    a.set("VCF1", "Cut", 3);
    a.load("/*@meta\n\nAuthor:\n'Ann'\n\n*/\n\n#AM=Pipit\n#cm=VMix\nVol=12\n");
    EXPECT_EQ(a.get("LFOG", "Rate"), 61);   // from the template
    EXPECT_EQ(a.get("Delay2", "Time"), 62); // from the template, not reset afterwards
    EXPECT_EQ(a.get("Delay2", "Fb"), 12);   // from the preset
    EXPECT_EQ(a.get("VCF1", "Cut"), 75);    // the template's own load gave it its default
    EXPECT_EQ(a.model.meta(0), "Ann");
    EXPECT_EQ(a.model.deepestLevel, 2);
}

TEST(PresetAdapter, NestingDeeperThanSevenIsRefused) {
    PresetTestInstrument a;
    TestAdapter adapter("Loop");
    // This template names the adapter's own product, so each load starts the next one until the
    // limit refuses it. The levels must then unwind to 0, and the lines still apply on the way
    // back.
    adapter.setTemplate(&a.text, "#AM=Loop\n#cm=VCF1\nCut=9\n");
    a.model.adapters.push_back(&adapter);
    LogCapture log;
    a.load("#AM=Loop\n#cm=VCF1\nCut=9\n");
    EXPECT_TRUE(log.contains("stateInfoLevel exceeds limit"));
    EXPECT_EQ(a.model.deepestLevel, 7);
    EXPECT_EQ(a.model.stateLevel, 0);
    EXPECT_EQ(a.get("VCF1", "Cut"), 9);
}

} // namespace
