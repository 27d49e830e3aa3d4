/*
 * Exercises the base module class through a small fixed-size module: names, shared memory, voice
 * and data layout, parameter numbering, randomizing, modulation activity, set-up messages and the
 * linked chains. Where a test needs real storage it computes the sizes first and then hands
 * caller-owned pools to assignMemory, because the sizes decide how those pools are divided. Trees
 * are built from heap modules and the test deletes just the root, while lone modules live on the
 * stack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "support/ConsoleCapture.h"

namespace {

// A module with fixed sizes and two parameters (one int, one float).
class Sized : public AM_AudioObject {
  public:
    // The module starts without a host; a test that sends messages attaches one with setHost. The
    // output count goes into both of the last two setup arguments.
    Sized(const char *inName, int inState = 16, int inData = 16, int inOutputs = 0)
        : AM_AudioObject(nullptr, inName), myState(inState), myDataSize(inData) {
        setup(0x40010, 2, 2, inOutputs, inOutputs);
    }
    int getVoiceStateSize() override { return myState; }
    int getDataSize() override { return myDataSize; }
    const ParamInfo *getParamInfo(int inIndex) override {
        return inIndex >= 0 && inIndex < 2 ? &kRows[inIndex] : nullptr;
    }
    // Values sit in consecutive 4-byte slots at the start of the module's data, so index 1 lies 4
    // bytes in. The int32_t step serves the float row too because both types have the same size;
    // the data size must be at least 8.
    void *getParamValueAddress(int inIndex) override {
        return inIndex >= 0 && inIndex < 2 ? static_cast<int32_t *>(myData) + inIndex : nullptr;
    }
    // One static table serves all instances, which lets the tree test recognise a row by its
    // address.
    static constexpr ParamInfo kRows[2] = {
        paramRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 4, .def = 1}),
        paramRow(1, {.key = "Gain",
                     .name = "Gain",
                     .type = k_float,
                     .max = 100,
                     .def = 50,
                     .flags = ParamFlag::kContinuous}),
    };
    int myState, myDataSize;
};

// Adds no voice state of its own, so the stride of a tree is the plain sum of its children's
// states. The voice count is set here directly and reaches the children through assignMemory.
class Parent : public Sized {
  public:
    Parent(const char *inName, int inVoices) : Sized(inName, 0, 16) { myVoices = inVoices; }
};

struct NameCase {
    const char *name, *shortName, *longName;
};
class ModuleNames : public ::testing::TestWithParam<NameCase> {};

// Text before the colon becomes the short name and text after it the long name; without a colon
// both are taken from the whole string. The fields keep 7 and 23 characters, so "Envelope" is cut
// to "Envelop" in the short field but fits the long one.
TEST_P(ModuleNames, ShortAndLongNamesAreCutToTheirFields) {
    Sized module(GetParam().name);
    EXPECT_STREQ(module.getShortName(), GetParam().shortName);
    ModuleInfo table[1] = {};
    module.receive(nullptr, AM_Message_FillModuleInfo, 0, table);
    EXPECT_STREQ(table[0].shortName, GetParam().shortName);
    EXPECT_STREQ(table[0].longName, GetParam().longName);
    EXPECT_EQ(moduleInfoGroup(table[0]), -1);
    EXPECT_EQ(table[0].group & ModuleGroup::kInUse, 0); // an ungrouped module is not "in use"
}

// The null case shows the fallback name going through the same cutting: "untitled" loses its last
// letter in the short field.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleNames,
    ::testing::Values(NameCase{"VCF1: Filter1", "VCF1", "Filter1"},
                      NameCase{"Envelope", "Envelop", "Envelope"}, NameCase{nullptr, "untitle", "untitled"},
                      NameCase{"X: a long name well beyond the field", "X", "a long name well beyond"},
                      NameCase{"AVeryLongModuleNameWithoutAnyColonAtAll", "AVeryLo",
                               "AVeryLongModuleNameWith"}));

// A single output takes the long name as it is, while a module with several appends the zero-based
// output index, giving "Mix 2" for the third. The cut comes after the index is added, so a long
// module name pushes the number out of the field.
TEST(AM_AudioObject, ModOutputNamesFollowTheOutputCount) {
    Sized one("LFO1: Lfo1", 16, 16, 1), three("MMix1: ModulationMixerNumberOne", 16, 16, 3);
    ModSourceInfo info;
    one.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "Lfo1");
    EXPECT_EQ(info.flags, 0xa0000);
    EXPECT_EQ(info.one, 1);
    three.getModOutputName(2, &info);
    EXPECT_STREQ(info.name, "ModulationMixerNumberOn"); // cut to 23 characters
    Sized mix("M: Mix", 16, 16, 3);
    mix.getModOutputName(2, &info);
    EXPECT_STREQ(info.name, "Mix 2");
}

// A smaller request is answered with the existing block, a larger one with a block of the new
// size. Nothing is promised about the old pointer after growth, so users should ask again rather
// than keep it.
TEST(AM_AudioObject, SharedMemoryGrowsOnlyForLargerRequests) {
    Sized owner("A: A"), user("B: B");
    char *first = static_cast<char *>(owner.getSharedMemory(100));
    EXPECT_EQ(owner.getSharedMemory(50), first);
    char *second = static_cast<char *>(owner.getSharedMemory(200));
    // The whole enlarged block must read as zero, not just the part beyond the first 100 bytes.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(second[i], 0);
    // The record is shared rather than a raw pointer. The user's request for 10 bytes is then met
    // from the owner's 200-byte block.
    user.setSharedMemory(owner.getSharedMemoryRecord());
    EXPECT_EQ(user.getSharedMemory(10), second);
}

TEST(AM_AudioObject, VoiceStatesOfChildrenLieOneStrideApart) {
    // 16 voices, children of 48 and 32 bytes: 80 bytes per voice.
    auto *parent = new Parent("VC: Voices", 16);
    auto *first = new Sized("A: A", 48, 16);
    auto *second = new Sized("B: B", 32, 16);
    parent->addAudioChild(first);
    parent->addAudioChild(second);
    // Both size passes run before assignMemory, which relies on the sums and strides they leave in
    // the tree. The data total is 16 bytes for the parent plus 16 for each child, 48 in all.
    const int dataBytes = parent->computeDataSizes();
    const int voiceBytes = parent->computeVoiceStateSizes();
    EXPECT_EQ(dataBytes, 48);
    EXPECT_EQ(voiceBytes, 16 * 80);
    std::vector<char> pool(static_cast<size_t>(dataBytes + voiceBytes), 0);
    char *data = pool.data(), *voices = pool.data() + dataBytes;
    // assignMemory advances the pointers it is given, so the start has to be kept to measure how
    // much was taken.
    const char *voiceStart = voices;
    std::memset(voices, 0, static_cast<size_t>(voiceBytes));
    parent->assignMemory(voices, data, nullptr);
    EXPECT_EQ(voices - voiceStart, voiceBytes);
    EXPECT_EQ(second->getVoiceStride(), 80);
    // Voice 3 lies three strides past voice 0: 3 * 80 = 240 bytes, although this child's own state
    // is just 32 bytes.
    EXPECT_EQ(static_cast<char *>(second->voiceStateOf(3)) - static_cast<char *>(second->getVoiceState()),
              240);
    EXPECT_EQ(second->getVoiceCount(), 16);
    delete parent;
}

// The state has room for three voices of four ints, and only the first is filled. With a stride of
// 16 bytes voice 2 begins at int 8, so state[8] to state[11] must repeat 7 to 10.
TEST(AM_AudioObject, SetVoicesCopiesTheFirstVoice) {
    Sized module("A: A", 16, 16);
    alignas(16) int32_t state[4 * 3] = {7, 8, 9, 10};
    alignas(16) int32_t data[4] = {};
    char *voices = reinterpret_cast<char *>(state), *dataPool = reinterpret_cast<char *>(data);
    module.computeVoiceStateSizes();
    module.computeDataSizes();
    module.assignMemory(voices, dataPool, nullptr);
    module.setVoices(3, 16);
    EXPECT_EQ(state[8], 7);
    EXPECT_EQ(state[11], 10);
}

// Each module has two rows and a parent comes before its children: root 0-1, C 2-3, G 4-5, D 6-7.
// Index 7 is therefore the second row of D, and indices outside 0 to 7 yield null or false.
TEST(AM_AudioObject, ParameterIndicesRunThroughTheSubtreeInPreOrder) {
    auto *root = new Sized("R: Root");
    auto *child = new Sized("C: Child");
    auto *grandChild = new Sized("G: Grand");
    root->addAudioChild(child);
    child->addAudioChild(grandChild);
    root->addAudioChild(new Sized("D: Second"));
    EXPECT_EQ(root->countParams(true), 8);
    ParamInfo info;
    ASSERT_TRUE(root->getParamDescriptor(2, &info)); // just after the root's own rows
    EXPECT_STREQ(info.shortName, "Mode");
    EXPECT_EQ(info.indexInModule, 0);
    EXPECT_EQ(root->getParamInfoInTree(0), &Sized::kRows[0]);
    EXPECT_EQ(root->getParamInfoInTree(7), &Sized::kRows[1]);
    EXPECT_EQ(root->getParamInfoInTree(8), nullptr);
    EXPECT_EQ(root->getParamValueAddressInTree(-1), nullptr);
    EXPECT_FALSE(root->getParamDescriptor(8, &info));
    delete root;
}

// Services with a fixed table and a scripted generator, to watch what randomize sets.
struct FakeServices : AM_ModuleServices {
    std::vector<ParamInfo> rows;
    std::vector<float> values;
    std::vector<float> draws;
    size_t next = 0;
    std::vector<std::pair<int, float>> sets;
    // The module index is ignored, so a local row number doubles as the global one; -1 stands for
    // a row that does not exist.
    int findParameterIndex(int, int inIndex) override { return inIndex < (int)rows.size() ? inIndex : -1; }
    const ParamInfo *getParameterInfo(int inIndex) override { return &rows[(size_t)inIndex]; }
    float getParameter(int inIndex) override { return values[(size_t)inIndex]; }
    // Calls are only recorded and values stays as it was, so a later getParameter still returns
    // the starting value.
    void setParameter(int inIndex, float inValue) override { sets.push_back({inIndex, inValue}); }
    void callHost(int32_t, int32_t) override {}
    // The draws are fractions of the range and repeat when used up. At least one must be present,
    // since the position is taken modulo their number.
    float random(float inLow, float inHigh) override {
        return inLow + (inHigh - inLow) * draws[next++ % draws.size()];
    }
};

TEST(AM_AudioObject, RandomizeSkipsHiddenAndDisplayOnlyRows) {
    class Four : public Sized {
      public:
        // Raises the row count above the two rows the class describes itself, so the extra rows
        // can come only from the services.
        Four() : Sized("R: R") { myNumParams = 4; }
    } module;
    FakeServices services;
    // The vector holds copies, so rows 1 and 3 can be flagged without altering the shared table.
    // That leaves rows 0 and 2 to be set.
    services.rows = {Sized::kRows[0], Sized::kRows[1], Sized::kRows[1], Sized::kRows[0]};
    services.rows[1].flags |= ParamFlag::kHidden;
    services.rows[3].flags |= ParamFlag::kDisplayOnly;
    services.values = {2, 10, 10, 3};
    services.draws = {0.5f};
    module.setServices(&services);
    module.randomize(100);
    // int row: chance 75 < 100 draws a new value 0.5 * 4 + 0.5 -> 2; float row: 10 + (50 - 10)
    ASSERT_EQ(services.sets.size(), 2u);
    EXPECT_EQ(services.sets[0], (std::pair<int, float>{0, 2.0f}));
    EXPECT_EQ(services.sets[1], (std::pair<int, float>{2, 50.0f}));
}

TEST(AM_AudioObject, ModulationSourceIsActiveOnlyWhileItsRowsAreUsed) {
    Sized lfo("LFO1: Lfo1", 16, 16, 1);
    // Setting up again turns the module into a modulation source with one output.
    lfo.setup(AM_Type_ModSource, 2, 2, 1, 1);
    // The running counter is passed by address, and the module takes the current value, 5, as the
    // number of its first output.
    int32_t counter = 5;
    lfo.receive(nullptr, AM_Message_NumberModSlots, 0, &counter);
    AM_RenderContext context{};
    char *voices = nullptr, *data = nullptr;
    alignas(16) char pool[64];
    voices = pool;
    data = pool + 32;
    lfo.computeVoiceStateSizes();
    lfo.computeDataSizes();
    lfo.assignMemory(voices, data, &context);
    EXPECT_FALSE(lfo.isActive(0));
    // Source numbers start at 1, so source n uses bit n - 1. The module reads the mask through the
    // context given to assignMemory, so a change shows at once.
    context.sourcesInUse[0] = 1u << 4; // source 5
    EXPECT_TRUE(lfo.isActive(0));
    context.sourcesInUse[0] = 0;
    lfo.setAlwaysActive(true);
    EXPECT_TRUE(lfo.isActive(0));
}

TEST(AM_AudioObject, SetupMessagesNumberAndRegister) {
    AM_ObjectHost host(10);
    auto *root = new Sized("R: R", 16, 16, 2);
    root->setHost(&host);
    root->addAudioChild(new Sized("C: C", 16, 16, 3));
    AM_Object manager(&host);
    // Module numbers count from 0 and output numbers from 1, so two modules with 2 and 3 outputs
    // end at 1 + 2 + 3 = 6.
    int32_t modules = 0, outputs = 1;
    manager.notify(0, AM_Message_NumberModules, 0, &modules);
    manager.notify(0, AM_Message_NumberModOutputs, 0, &outputs);
    EXPECT_EQ(modules, 2);
    EXPECT_EQ(outputs, 6);
    AM_AudioObject *table[2] = {};
    // Numbering has to come first, because a module enters itself in the table at its own index.
    manager.notify(AM_Type_AudioObject, AM_Message_RegisterModule, 0, table);
    EXPECT_EQ(table[root->getModuleIndex()], root);
    // Output numbers index this table directly, so five outputs numbered from 1 need six places.
    ModSourceInfo names[6] = {};
    manager.notify(0, AM_Message_CollectModOutputNames, 0, names);
    EXPECT_STREQ(names[root->getFirstModOutput() + 1].name, "R 1");
    EXPECT_EQ(root->findByName("C: C"), root->firstChildObject());
    EXPECT_EQ(root->findByModuleIndex(root->firstChildObject()->getModuleIndex()), root->firstChildObject());
    delete root;
}

// The voice chain links all three modules, parent before children. The event chain takes just
// those flagged as receivers, so it ends at a and passes over b.
TEST(AM_AudioObject, VoiceAndEventChainsFollowTreeOrder) {
    auto *root = new Sized("R: R");
    auto *a = new Sized("A: A");
    auto *b = new Sized("B: B");
    root->addAudioChild(a);
    root->addAudioChild(b);
    a->typeFlags |= AM_Type_EventReceiver;
    root->typeFlags |= AM_Type_EventReceiver;
    AM_AudioObject *voiceHead = nullptr;
    root->collectVoiceModules(&voiceHead);
    EXPECT_EQ(voiceHead, root);
    EXPECT_EQ(root->getNextVoiceModule(), a);
    EXPECT_EQ(a->getNextVoiceModule(), b);
    EXPECT_EQ(b->getNextVoiceModule(), nullptr);
    AM_MidiEventList *eventHead = nullptr;
    root->collectEventReceivers(&eventHead);
    EXPECT_EQ(eventHead, static_cast<AM_MidiEventList *>(root));
    EXPECT_EQ(root->myNextEventList, static_cast<AM_MidiEventList *>(a));
    EXPECT_EQ(a->myNextEventList, nullptr);
    delete root;
}

// The test pointer is kept and read at each print, so the watched variable must stay alive; before
// one is set the line shows NULL.
TEST(AM_AudioObject, ConsoleLinesOfTheBase) {
    ConsoleCapture console;
    Sized module("VCF1: Filter1");
    module.setSideChain(6);
    module.printTestValue("in");
    float watched = 0.5f;
    module.setTestPointer(&watched);
    module.printTestValue("out");
    EXPECT_EQ(console.text(), "VCF1: Filter1 SideChain: 6\n#TEST# NULL @ in - (VCF1: Filter1)\n"
                              "#TEST# 0.500000 @ out - (VCF1: Filter1)\n");
}

} // namespace

#include "support/LogCapture.h"

namespace {
// A module holds on to the first foreign record it is given. Log capture begins after that first
// call, so the line can come only from the second.
TEST(AM_AudioObject, SecondSharedRecordIsRefusedWithALogLine) {
    Sized a("A: A"), b("B: B"), c("C: C");
    a.getSharedMemory(8);
    c.getSharedMemory(8);
    b.setSharedMemory(a.getSharedMemoryRecord());
    LogCapture log;
    b.setSharedMemory(c.getSharedMemoryRecord());
    EXPECT_EQ(b.getSharedMemoryRecord(), a.getSharedMemoryRecord());
    EXPECT_TRUE(log.contains("Duplicate Shared Memory Pointer ERROR in B: B"));
}
} // namespace
