// The editor's view of the plug-in: set-up, parameter and module look-ups, value changes to the
// page and LED rows, meta targets and modulation marks; first on the fake table, then over the
// stand-in product's real parameter core.

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include "gui/AM_Graphic.h"
#include "gui/AM_View_Interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace viewinterfacetest {

using namespace guirig;

namespace {

// Records every broadcast to controls.
struct MessageLog : AM_GuiObject {
    // Starts without a host, because the editor structs can attach it only once their view manager
    // exists. The control type flag is set because the recorded broadcasts are addressed to
    // controls.
    MessageLog() : AM_GuiObject(nullptr) { typeFlags |= AM_GuiType::kControl; }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        // Only these two messages are recorded, so a test can compare the whole list without other
        // traffic getting in. A null data pointer is stored as empty text, since a std::string
        // must not be built from null.
        if (inMessage == AM_Message_ModSourceUsed || inMessage == AM_Message_PageSelected)
            seen.push_back({inMessage, inValue, inData ? static_cast<const char *>(inData) : ""});
        AM_GuiObject::receive(inSender, inMessage, inValue, inData);
    }
    // The text is copied, so an entry stays valid after the sender's buffer is gone. The defaulted
    // equality lets EXPECT_EQ compare whole vectors, including the order of the messages.
    struct Seen {
        int message, value;
        std::string text;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
};

// Member order matters: the view manager is built with the address of vi, so vi has to be
// constructed first and destroyed last. The log is attached in the constructor body, when both are
// complete.
struct FakeEditor {
    FakeViewInterface vi;
    HeadlessViewMan viewMan{&vi};
    MessageLog log;
    FakeEditor() { log.setHost(viewMan.getViewHost()); }
};

TEST(ViewInterface, SetViewManFindsTheCoreRowsMetasAndTargetSlots) {
    // Must be declared before the editor, because the expected lines are logged while the editor
    // is being constructed.
    LogCapture log;
    FakeEditor editor;
    EXPECT_EQ(editor.vi.getViewMan(), &editor.viewMan);
    EXPECT_EQ(editor.vi.getModU1Id(), 0);
    EXPECT_EQ(editor.vi.getModU2Id(), 1);
    EXPECT_EQ(editor.vi.getLEDId(), 2);
    EXPECT_EQ(editor.vi.getPageId(), 3);
    EXPECT_EQ(editor.vi.getPagesOnId(), 4);
    EXPECT_EQ(editor.vi.getNumMetas(), 1);
    EXPECT_EQ(editor.vi.getNumMetaTargets(), 2);
    EXPECT_TRUE(log.contains("LEDParam 2"));
    EXPECT_TRUE(log.contains("PAGEParam 3"));
    EXPECT_TRUE(log.contains("PagesOn 4"));
}

TEST(ViewInterface, ModulesByShortNameAndPathAndTheirInUseFlag) {
    FakeEditor editor;
    EXPECT_EQ(editor.vi.getNumModules(), 3);
    ModuleInfo *osc = editor.vi.findModuleInfo("Osc1");
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(editor.vi.getModuleInfo(1), osc);
    // Names match whole: "Osc" is only a prefix of "Osc1" and finds nothing. The path look-up
    // below is just as strict about the part in front of the first slash.
    EXPECT_EQ(editor.vi.findModuleInfo("Osc"), nullptr);
    EXPECT_EQ(editor.vi.findModuleInfoByPath("Osc1/Presets/Bass"), osc);
    EXPECT_EQ(editor.vi.findModuleInfoByPath("Osc"), nullptr);
    EXPECT_FALSE(editor.vi.isModuleInUse("Osc1"));
    EXPECT_EQ(editor.vi.setModuleInUse("Osc1", true), osc);
    EXPECT_TRUE(editor.vi.isModuleInUse("Osc1"));
    editor.vi.setModuleInUseByPath("Osc1/x", false);
    EXPECT_FALSE(editor.vi.isModuleInUse("Osc1"));
    // The in-use flag has been switched on and off by now, so this shows it is not kept in the
    // group field.
    EXPECT_EQ(osc->group, 0xFF) << "the group number is untouched";
    EXPECT_EQ(editor.vi.setModuleInUse("Nope", true), nullptr);
}

TEST(ViewInterface, FindParameterAgreesWithTheTableForEveryRow) {
    FakeEditor editor;
    // Looked up in table order, in reverse and in a stride, so the search cursor starts anywhere.
    const int count = editor.vi.getNumParameters();
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        order.push_back(i);
    for (int i = count - 1; i >= 0; --i)
        order.push_back(i);
    // Steps seven rows at a time and wraps at the end of the table. This pass reaches every row
    // only if count is not a multiple of 7, but the two passes before it already cover them all.
    for (int i = 0; i < count; ++i)
        order.push_back((i * 7) % count);
    for (int i : order) {
        const ParamInfo *info = editor.vi.getParameterInfo(i);
        const ModuleInfo *module = editor.vi.getModuleInfo(info->moduleIndex);
        // Compares addresses, so the look-up has to return the table's own row and not merely one
        // with equal contents.
        EXPECT_EQ(editor.vi.findParameter(module->shortName, info->shortName), info) << i;
    }
    EXPECT_EQ(editor.vi.findParameter("Osc1", "Marks"), nullptr) << "a key of another module";
    EXPECT_EQ(editor.vi.findParameter("Nope", "Vol"), nullptr);
    EXPECT_EQ(editor.vi.findParameter("Osc1", nullptr), nullptr);
}

TEST(ViewInterface, ShortNamesCompareOnTheirFirstEightCharacters) {
    struct Case {
        // Characters left out of the initialiser are zero, so a name shorter than eight is
        // terminated while a full one is not.
        char stored[8];
        const char *key;
        bool same;
    };
    // "Cut" against "Cutoff" fails at the fourth character, where the stored name already has its
    // zero. "Frequency" matches because its ninth character is not compared, while "Frequent"
    // differs at the eighth, 't' against 'c'.
    const Case cases[] = {
        {{'C', 'u', 't'}, "Cut", true},
        {{'C', 'u', 't'}, "Cutoff", false},
        {{'C', 'u', 't', 'o', 'f', 'f'}, "Cut", false},
        {{'K', 'e', 'y', 'S', 'c', 'l'}, "KeyScl", true},
        // A full name has no terminator: the eight characters alone decide.
        {{'F', 'r', 'e', 'q', 'u', 'e', 'n', 'c'}, "Frequenc", true},
        {{'F', 'r', 'e', 'q', 'u', 'e', 'n', 'c'}, "Frequency", true},
        {{'F', 'r', 'e', 'q', 'u', 'e', 'n', 'c'}, "Frequent", false},
        {{}, "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AM_View_Interface::sameShortName(c.stored, c.key), c.same) << c.key;
}

TEST(ViewInterface, PageAndLedRows) {
    FakeEditor editor;
    const int page = editor.vi.getPageId(), pagesOn = editor.vi.getPagesOnId();
    editor.vi.engineSet(page, 3.0f);
    EXPECT_STREQ(editor.viewMan.getPages().getCurrentPage(), "#page3");
    // No page was selected before, so there is a select message (value 1) without a deselect
    // (value 0) in front of it.
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_PageSelected, 1, "#page3"}}));

    editor.log.seen.clear();
    editor.vi.engineSet(pagesOn, 0.0f);
    editor.vi.engineSet(page, 5.0f);
    EXPECT_STREQ(editor.viewMan.getPages().getCurrentPage(), "#page3") << "PagesOn 0 selects no page";
    EXPECT_TRUE(editor.log.seen.empty());

    editor.vi.engineSet(pagesOn, 1.0f);
    editor.vi.setPage(5);
    // The log is not cleared between the two calls above, so this list covers both. The old page
    // is deselected before the new one is selected, and the page 5 set while PagesOn was 0 has
    // left no message behind.
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_PageSelected, 0, "#page3"},
                                                              {AM_Message_PageSelected, 1, "#page5"}}));
    editor.log.seen.clear();
    editor.viewMan.selectPage("#page5");
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_PageSelected, 1, "#page5"}}))
        << "the selected page again: no deselect";

    auto *led = new AM_MultiFrameGraphic(&editor.viewMan, 0);
    led->setName("status_LED");
    editor.viewMan.getRegistry().addGraphic(led);
    // The row's value arrives at the graphic unscaled. 0.75 is exact in binary, so plain equality
    // is enough here.
    editor.vi.engineSet(editor.vi.getLEDId(), 0.75f);
    EXPECT_EQ(led->getLedValue(), 0.75f);
}

TEST(ViewInterface, ChangesThatAffectMarksAskForThemOnTheNextTick) {
    FakeEditor editor;
    struct Case {
        const char *module, *key;
        bool affects;
    };
    // Rows from three modules count: a source selector, the Env1 marks and both ModU masks.
    // Ordinary value rows such as Vol and Wave do not, and a null row answers false.
    const Case cases[] = {{"Osc1", "Src", true},    {"Env1", "Marks", true}, {"PCore", "ModU1", true},
                          {"PCore", "ModU2", true}, {"Osc1", "Vol", false},  {"Osc1", "Wave", false}};
    for (const Case &c : cases)
        EXPECT_EQ(
            editor.vi.affectsModulationMarks(editor.vi.getParameterInfo(editor.vi.idOf(c.module, c.key))),
            c.affects)
            << c.key;
    EXPECT_FALSE(editor.vi.affectsModulationMarks(nullptr));
}

TEST(ViewInterface, ModulationMarksFollowTheMaskBits) {
    FakeEditor editor;
    const ParamInfo *selector = editor.vi.getParameterInfo(editor.vi.idOf("Osc1", "Src"));
    editor.vi.buildModSourceNames(selector);
    int count = 0;
    const ValueNameList *names = editor.vi.getModSourceNames(&count);
    // An assertion, not an expectation, because names[2] is read next and a shorter list must stop
    // the test first.
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(names[2].name, "2") << "the base formats values as numbers";

    // Force: every source is told, used or not.
    editor.vi.updateModulationMarks(true);
    // Five names but four messages: entry 0 of the list is not announced as a source. Value 0
    // reports a source as unused.
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_ModSourceUsed, 0, "1"},
                                                              {AM_Message_ModSourceUsed, 0, "2"},
                                                              {AM_Message_ModSourceUsed, 0, "3"},
                                                              {AM_Message_ModSourceUsed, 0, "4"}}));
    // Bit 1 of ModU1 is source 2; bits above 22 (1.0's exponent) are not sources.
    editor.log.seen.clear();
    // The bit pattern is stored as it is, since converting the integer to a float would give other
    // bits. Source n sits at bit n - 1, so 0x2 means source 2, and the exponent bits of 1.0 must
    // not show up as further sources.
    editor.vi.engineSetBits(editor.vi.getModU1Id(), 0x3F800000u | 0x2u);
    editor.vi.updateModulationMarks(false);
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_ModSourceUsed, 1, "2"}}));
    editor.log.seen.clear();
    // Without force only differences from the previous update are sent, so an unchanged mask gives
    // an empty log.
    editor.vi.updateModulationMarks(false);
    EXPECT_TRUE(editor.log.seen.empty()) << "nothing changed";
}

TEST(ViewInterface, RefreshSkipsMetersAndRowsFlaggedAgainstIt) {
    FakeEditor editor;
    guirig::registerStubControls();
    editor.viewMan.getRegistry().registerControlTypes();
    auto *root = new StubPane(&editor.viewMan, AM_Rect{0, 0, 100, 100});
    editor.viewMan.addControl(root, nullptr);
    std::vector<StubKnob *> knobs;
    // One row for each case: Level is a meter, Hidden carries flag 0x100, and the other three are
    // ordinary values that the refresh has to show.
    for (const char *key : {"Pitch", "Vol", "Level", "Hidden", "Wave"}) {
        auto *knob = new StubKnob(&editor.viewMan, AM_Rect{0, 0, 28, 28});
        root->addChildControl(knob, -1, false);
        const ParamInfo *info = editor.vi.getParameterInfo(editor.vi.idOf("Osc1", key));
        // Meters are connected to port 1 and everything else to port 0.
        knob->setPortParameter(paramValueType(*info) == k_meter ? 1 : 0, info);
        // Reset after connecting, so that the counter holds only what the refresh below shows.
        knob->valuesShown = 0;
        knobs.push_back(knob);
    }
    // Module 1 is Osc1, the module all five knobs are connected to.
    editor.vi.refreshModuleParameters(1);
    EXPECT_EQ(knobs[0]->valuesShown, 1);
    EXPECT_EQ(knobs[1]->valuesShown, 1);
    EXPECT_EQ(knobs[2]->valuesShown, 0) << "meter";
    EXPECT_EQ(knobs[3]->valuesShown, 0) << "flag 0x100";
    EXPECT_EQ(knobs[4]->valuesShown, 1);
}

TEST(ViewInterface, BaseTextsAndMetaNames) {
    FakeEditor editor;
    char text[32];
    const float value = -2.7f;
    struct Case {
        int id;
        const void *value;
        const char *want;
    };
    // Wave is cut towards zero, so -2.7 gives "-2" where rounding would give "-3". The float rows
    // get two decimals, as does an id outside the table, and a null value gives "void".
    const Case cases[] = {
        {editor.vi.idOf("Osc1", "Wave"), &value, "-2"},
        {editor.vi.idOf("PCore", "X_1"), &value, "-2.70"},
        {editor.vi.idOf("Osc1", "Level"), &value, "-2.70"},
        {999, &value, "-2.70"},
        {999, nullptr, "void"},
    };
    for (const Case &c : cases) {
        editor.vi.getParameterText(c.id, c.value, text);
        EXPECT_STREQ(text, c.want) << c.id;
    }
    // Returns the number of meta parameters and starts the walk over their names. With a single
    // meta the second call to nextMetaName is already back at the first.
    EXPECT_EQ(editor.vi.beginMetaIteration(), 1);
    EXPECT_STREQ(editor.vi.nextMetaName(), "X1");
    EXPECT_STREQ(editor.vi.nextMetaName(), "X1") << "wraps around";

    // A table with a single ordinary row and no metas: the counts are 0, yet nextMetaName still
    // returns a printable text instead of null.
    FakeViewInterface plain({{"Osc1", "Vol", "Volume", k_float, 0, 1, 0, 0}});
    // Created only for its effect on plain: constructing it attaches the view interface, which
    // then looks for its core rows.
    HeadlessViewMan viewMan(&plain);
    EXPECT_EQ(plain.beginMetaIteration(), 0);
    EXPECT_STREQ(plain.nextMetaName(), "NoMeta");
    EXPECT_EQ(plain.getNumMetaTargets(), 0);
}

TEST(ViewInterface, MetaTargetsAssignUnassignAndStopWhenFull) {
    FakeEditor editor;
    const int pitch = editor.vi.idOf("Osc1", "Pitch"), vol = editor.vi.idOf("Osc1", "Vol");
    const int env = editor.vi.idOf("Env1", "Vol");
    // Set before assigning, because the target's range is worked out relative to the value the
    // parameter has at that moment.
    editor.vi.engineSet(pitch, 12.0f);

    editor.vi.assignMetaTarget(0, pitch, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(0, 0), pitch);
    // The range is stored as offsets from the current value 12: 48 - 12 = 36 up to the top and -48
    // - 12 = -60 down to the bottom.
    EXPECT_EQ(editor.vi.valueOf(editor.vi.idOf("PCore", "ML11")), 48.0f - 12.0f);
    EXPECT_EQ(editor.vi.valueOf(editor.vi.idOf("PCore", "MR11")), -48.0f - 12.0f);
    EXPECT_EQ(std::string(editor.viewMan.getInfoLines().getInfoLine(0).text), "XY1 TargetX1 -> Osc1 Pitch");

    // With -1 as the last argument the target goes to the first free slot, here slot 1, as slot 0
    // holds the pitch.
    editor.vi.assignMetaTarget(0, vol, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(0, 1), vol);
    editor.vi.assignMetaTarget(0, env, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(0, 0), pitch) << "all slots taken: nothing assigned";
    EXPECT_EQ(editor.vi.getMetaTarget(0, 1), vol);

    editor.vi.assignMetaTarget(0, pitch, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(0, 0), -1) << "the second assignment unassigns";
    EXPECT_EQ(std::string(editor.viewMan.getInfoLines().getInfoLine(0).text), "XY1 TargetX1 unassigned");
    // -1 stands for an empty slot as well as for a slot number beyond the two that exist.
    EXPECT_EQ(editor.vi.getMetaTarget(0, 5), -1) << "no such slot";
}

// ---- Over the stand-in product --------------------------------------------------------------------

// A module with one modulation output named after it, so the product has a source to select.
class SourceModule : public AM_AudioObject {
  public:
    // The text before the colon becomes the module's short name and the text after it the name of
    // the source, which is why the last product test looks for both "LFO2" and "Lfo2".
    explicit SourceModule(const char *inName) : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | AM_Type_ModSource, 0, 0, 1, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    // Produces no signal: the tests only need a source that can be selected.
    static void process(int *, int *, ModuleProcessContext *, AM_RenderContext *) {}
};

class ProductWithSources : public testproduct::TestProductAudioMan {
  public:
    // The choice is fixed at construction because buildCircuit reads it, so it has to be known
    // before init() is called.
    ProductWithSources(PluginId inId, bool inSources) : TestProductAudioMan(inId), mySources(inSources) {}
    void buildCircuit() override {
        TestProductAudioMan::buildCircuit();
        if (!mySources)
            return;
        addModule(new SourceModule("LFO1: Lfo1"));
        addModule(new SourceModule("LFO2: Lfo2"));
    }
    bool mySources;
};

// The view manager is held by pointer because it may only be created after audioMan.init(). As a
// plain member it would be constructed before the constructor body and would meet a product that
// is not yet initialised.
struct ProductEditor {
    ProductWithSources audioMan;
    ProductViewInterface vi{audioMan};
    std::unique_ptr<HeadlessViewMan> viewMan;
    MessageLog log;
    explicit ProductEditor(PluginId inId = makePluginId("QXT2"), bool inSources = true)
        : audioMan(inId, inSources) {
        audioMan.init();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        log.setHost(viewMan->getViewHost());
    }
};

TEST(ProductViewInterface, EightMetaParametersWithEightSlots) {
    ProductEditor editor;
    EXPECT_EQ(editor.vi.getNumMetas(), 8);
    EXPECT_EQ(editor.vi.getNumMetaTargets(), 8);
    // Row positions depend on the product's table, so only the presence of the two mask rows is
    // checked.
    EXPECT_GE(editor.vi.getModU1Id(), 0);
    EXPECT_GE(editor.vi.getModU2Id(), 0);
}

TEST(ProductViewInterface, FindParameterAgreesWithTheAudioManagerAcrossTwoEditions) {
    ProductEditor full(makePluginId("QXT2"));
    ProductEditor small(makePluginId("vrQ0"), false);
    // The premise of this test: only when the first edition has more modules could a cursor shared
    // by both point past the end of the smaller table.
    ASSERT_GT(full.vi.getNumModules(), small.vi.getNumModules());
    const int count = full.vi.getNumParameters();
    for (int i = 0; i < count; ++i) {
        const ParamInfo *info = full.audioMan.getParameterInfo(i, false);
        const ModuleInfo *module = full.vi.getModuleInfo(info->moduleIndex);
        ASSERT_NE(module, nullptr) << i;
        char key[8] = {};
        // Copies seven characters into eight zeroed ones, so the key is terminated even when the
        // stored name fills all eight.
        std::memcpy(key, info->shortName, 7);
        EXPECT_EQ(full.vi.findParameter(module->shortName, key),
                  full.audioMan.findParameter(module->shortName, key))
            << module->shortName << ":" << key;
        // The other edition's cursor is its own: interleaved look-ups there stay right.
        EXPECT_EQ(small.vi.findParameter("Noise", "Level"), small.audioMan.findParameter("Noise", "Level"));
        EXPECT_LT(small.vi.getModulePosition(), small.vi.getNumModules());
    }
}

TEST(ProductViewInterface, AssigningTwiceUnassignsThroughTheParameterCore) {
    ProductEditor editor;
    const ParamInfo *level = editor.audioMan.findParameter("Tone", "Level");
    ASSERT_NE(level, nullptr);
    editor.vi.assignMetaTarget(2, level->id, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(2, 0), level->id);
    // Row names count from 1 while the arguments count from 0: meta 2 with slot 0 is "31", just as
    // meta 0 with slot 0 is "11" on the fake table.
    const ParamInfo *upper = editor.audioMan.findParameter("PCore", "ML31");
    const float span = level->maxValue - level->minValue;
    // The offset has to be able to cross the target's whole range in either direction: a target
    // running from 0 to 100 would give -100 to 100.
    EXPECT_EQ(upper->maxValue, span) << "the parameter core moved the range";
    EXPECT_EQ(upper->minValue, -span);

    editor.vi.assignMetaTarget(2, level->id, -1);
    EXPECT_EQ(editor.vi.getMetaTarget(2, 0), -1);
}

TEST(ProductViewInterface, ASelectedSourceMarksItsModuleAndTellsTheControls) {
    ProductEditor editor;
    int count = 0;
    const ValueNameList *names = editor.vi.getModSourceNames(&count);
    ASSERT_NE(names, nullptr);
    // The position in the name list is also the selector's value. It stays -1 if the name is
    // missing, and the assertion rejects entry 0 as well.
    int lfo2 = -1;
    for (int v = 0; v < count; ++v)
        if (std::strcmp(names[v].name, "Lfo2") == 0)
            lfo2 = v;
    ASSERT_GT(lfo2, 0) << "the selector names its sources";

    // Takes up whatever is pending from set-up, so that after the clear the log holds only the
    // effect of the new selection.
    editor.vi.updateModulationMarks(false);
    editor.log.seen.clear();
    const ParamInfo *selector = editor.audioMan.findParameter("PCore", "MMS1");
    ASSERT_NE(selector, nullptr);
    editor.audioMan.setParameter(selector->id, static_cast<float>(lfo2), false);
    editor.vi.updateModulationMarks(false);
    EXPECT_EQ(editor.log.seen, (std::vector<MessageLog::Seen>{{AM_Message_ModSourceUsed, 1, "Lfo2"}}));
    EXPECT_TRUE(editor.vi.isModuleInUse("LFO2"));
    EXPECT_FALSE(editor.vi.isModuleInUse("LFO1"));
}

} // namespace

} // namespace viewinterfacetest

namespace viewinterfacetest {

namespace {

// The editor's value reaches the engine typed: a data block for the complex kinds, a float for
// every other kind, the row found once; an index outside the table reaches neither.
class TypedDoors : public guirig::FakeViewInterface {
  public:
    void setParameter(int inId, const void *inValue) override {
        // The qualified call goes straight to the dispatch in AM_View_Interface, past
        // FakeViewInterface, so the two overrides below see what the base makes of the value.
        AM_View_Interface::setParameter(inId, inValue);
    }
    void setParameterNumber(int inId, const ParamInfo &inInfo, float inValue) override {
        numbers.push_back({inId, inValue});
    }
    void setParameterBlock(int inId, const ParamInfo &inInfo, const void *inBlock) override {
        // Reading the block as text is valid only because the single block this test sends is a C
        // string.
        blocks.push_back({inId, static_cast<const char *>(inBlock)});
    }
    std::vector<Call> numbers;
    std::vector<std::pair<int, std::string>> blocks;
};

TEST(ViewInterfaceTypedDoors, BlocksForComplexKindsNumbersForTheRest) {
    TypedDoors vi;
    const float pitch = 12.5f;
    vi.setParameter(vi.idOf("Osc1", "Pitch"), &pitch);
    const float wave = 2.0f;
    vi.setParameter(vi.idOf("Osc1", "Wave"), &wave);
    vi.setParameter(vi.idOf("PCore", "PFile"), "Bright.kpr");
    // The row count is the first index outside the table. This call and the one with a null value
    // must not arrive, which the exact sizes asserted below confirm.
    vi.setParameter(vi.getNumParameters(), &pitch);
    vi.setParameter(vi.idOf("Osc1", "Vol"), nullptr);
    ASSERT_EQ(vi.numbers.size(), 2u);
    EXPECT_EQ(vi.numbers[0].id, vi.idOf("Osc1", "Pitch"));
    EXPECT_EQ(vi.numbers[0].value, 12.5f);
    EXPECT_EQ(vi.numbers[1].value, 2.0f);
    ASSERT_EQ(vi.blocks.size(), 1u);
    EXPECT_EQ(vi.blocks[0].first, vi.idOf("PCore", "PFile"));
    EXPECT_EQ(vi.blocks[0].second, "Bright.kpr");
}

} // namespace

} // namespace viewinterfacetest
