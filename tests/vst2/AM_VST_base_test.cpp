// The VST 2.4 plug-in object in process: the entry, the edition from the file name, parameters,
// program names, the state chunk with its restore window, pins and speaker arrangements.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vst2TestHost.h"
#include "product/AM_RestoreClock.h"

using namespace vst2test;

namespace {

// Drives the VST 2.4 plug-in object in process through its effect record and dispatcher, much as a
// host would, and compares the answers with fixed values. The tests build an Instance on a
// HostState, so the entry runs during construction, then send opcodes or call the record's
// functions; some also reach the object or audio manager directly to see what was really stored.
// The chunk tests share a fixture that replaces the restore clock with a settable number and
// clears a process-wide flag, because the age of an instance decides how much of a chunk it takes.
// Those tests depend on the order in which instances are made and the clock is moved.
struct EditionCase {
    std::string path;
    PluginId id;
    bool instrument;
    bool forceStereo;
};

TEST(Vst2Edition, FileNameChoosesTheEdition) {
    // 282 characters of folder before the file name, so a path cut to a shorter length would lose
    // "Pipit.so" and the QXT3 choice with it.
    const std::string longFolder = "/" + std::string(280, 'f') + "/";
    // An empty path falls back to the same choice as Kestrel2.so. The "_2io" in a file name leaves
    // the id at QXT2 and changes just the stereo flag.
    const EditionCase cases[] = {
        {"/usr/lib/vst/Kestrel2.so", makePluginId("QXT2"), true, false},
        {"/usr/lib/vst/Pipit.so", makePluginId("QXT3"), true, false},
        {"/usr/lib/vst/KRev.so", makePluginId("vrQ0"), false, false},
        {"/usr/lib/vst/Kestrelize.so", makePluginId("QXF2"), false, false},
        {"/usr/lib/vst/KestrelVX.so", makePluginId("QXVX"), true, false},
        {"/usr/lib/vst/ipit.so", makePluginId("QXT2"), true, false},        // the first character is dropped
        {"/opt/Pipit/Kestrel2.so", makePluginId("QXT2"), true, false},      // the folder plays no part
        {"/usr/lib/vst/Pipit-KRev.so", makePluginId("vrQ0"), false, false}, // the later test wins
        {"/usr/lib/vst/Kestrel2_2io.so", makePluginId("QXT2"), true, true},
        {longFolder + "Pipit.so", makePluginId("QXT3"), true, false},
        {"Kestrelize.so", makePluginId("QXF2"), false, false}, // no folder: all file name
        {"", makePluginId("QXT2"), true, false},
    };
    for (const EditionCase &c : cases) {
        // Adds the path to a failure message, as the cases share the same three checks.
        SCOPED_TRACE(c.path);
        const AM_VST_EditionChoice choice = chooseEditionFromPath(c.path);
        EXPECT_EQ(choice.id, c.id);
        EXPECT_EQ(choice.instrument, c.instrument);
        EXPECT_EQ(choice.forceStereo, c.forceStereo);
    }
}

TEST(Vst2Entry, EffectRecordDescribesTheEdition) {
    struct Case {
        const char *path;
        PluginId id;
        bool synth;
    };
    for (const Case &c :
         {Case{"/v/Kestrel2.so", makePluginId("QXT2"), true}, Case{"/v/KRev.so", makePluginId("vrQ0"), false},
          Case{"/v/Pipit.so", makePluginId("QXT3"), true}}) {
        SCOPED_TRACE(c.path);
        HostState host;
        Instance fx(host, c.path);
        // ASSERT rather than EXPECT: the lines below dereference the record, and a null one must
        // end the test here.
        ASSERT_NE(fx.effect, nullptr);
        EXPECT_EQ(fx.effect->magic, 0x56737450);
        // The cast lets the record's id be compared with the unsigned id the edition was given.
        EXPECT_EQ(uint32_t(fx.effect->uniqueID), c.id);
        EXPECT_EQ((fx.effect->flags & vst2::EffectFlag::kIsSynth) != 0, c.synth);
        EXPECT_NE(fx.effect->flags & vst2::EffectFlag::kCanReplacing, 0);
        EXPECT_NE(fx.effect->flags & vst2::EffectFlag::kProgramChunks, 0);
        EXPECT_NE(fx.effect->flags & vst2::EffectFlag::kHasEditor, 0) << "the editor registered itself";
        EXPECT_EQ(fx.effect->numInputs, 2);
        EXPECT_EQ(fx.effect->numOutputs, 2);
        EXPECT_EQ(fx.effect->numPrograms, 1);
        EXPECT_EQ(fx.effect->numParams, fx.man().getNumParameters(true));
        EXPECT_EQ(fx.effect->initialDelay, 16);
        EXPECT_NE(fx.effect->process, nullptr);
        // The category has to agree with the synth flag checked above: 2 for the instruments, 1
        // for the effect edition KRev.
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetPlugCategory), c.synth ? 2 : 1);
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetVendorVersion), 0x20600);
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetVstVersion), 2400);
        EXPECT_STREQ(fx.man().getInfoText(), "Test Host");
        EXPECT_EQ(
            fx.dispatch(vst2::Op::kVendorSpecific, vst2::fourCC("stCA"), vst2::fourCC("Whee"), nullptr, 1.0f),
            0);
    }
}

TEST(Vst2Entry, HostWithoutVersionGetsNoEffect) {
    HostState host;
    // Must be set before the Instance is made, since the entry asks the host during construction.
    // A version of 0 yields a null effect, and so does a null callback below.
    host.version = 0;
    Instance fx(host);
    EXPECT_EQ(fx.effect, nullptr);
    EXPECT_EQ(vst2PluginMain(nullptr), nullptr);
}

TEST(Vst2Entry, CanDoAnswersItsList) {
    HostState host;
    Instance fx(host);
    for (const char *yes : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "2in2out",
                            "plugAsChannelInsert", "plugAsSend"})
        EXPECT_EQ(fx.dispatch(vst2::Op::kCanDo, 0, 0, const_cast<char *>(yes)), 1) << yes;
    // Texts off the list get -1, not 0. "receiveVstEvent" is an accepted text without its last
    // letter, so a prefix match would wrongly pass it; the empty text guards against the same
    // mistake.
    for (const char *no : {"sendVstEvents", "bypass", "receiveVstEvent", ""})
        EXPECT_EQ(fx.dispatch(vst2::Op::kCanDo, 0, 0, const_cast<char *>(no)), -1) << no;
}

TEST(Vst2Names, TextsFitTheHostsBuffers) {
    HostState host;
    Instance fx(host);
    char text[80];
    // Filling with 'X' makes the written length visible: a missing terminator or a byte written
    // too far shows up against it.
    std::memset(text, 'X', sizeof text);
    fx.dispatch(vst2::Op::kGetEffectName, 0, 0, text);
    EXPECT_STREQ(text, "Kestrel2");
    fx.dispatch(vst2::Op::kGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "t-ka");
    fx.dispatch(vst2::Op::kGetParamLabel, 0, 0, text);
    EXPECT_STREQ(text, "unit");

    // A display of 123456.78 is cut to the host's 8 bytes; the byte after stays untouched.
    const int32_t big = fx.hostIndexOf("Wide", "Big");
    // Turns the plain value into the host's 0 to 1 scale for a range of -1000000 to 1000000, about
    // 0.5617. A float near there has steps of about 6e-8, or 0.12 in plain units, so the decimals
    // are not exact; the text is cut right after the point and does not depend on them.
    fx.effect->setParameter(fx.effect, big, float((123456.78 + 1000000.0) / 2000000.0));
    std::memset(text, 'X', sizeof text);
    fx.dispatch(vst2::Op::kGetParamDisplay, big, 0, text);
    // Seven characters and the terminator fill the 8 bytes, so text[8] is the first byte that must
    // still hold its 'X'.
    EXPECT_EQ(std::strlen(text), 7u);
    EXPECT_EQ(std::string(text), "123456.");
    EXPECT_EQ(text[8], 'X');
    std::memset(text, 'X', sizeof text);
    fx.dispatch(vst2::Op::kGetParamName, big, 0, text);
    EXPECT_STREQ(text, "Big");
    EXPECT_EQ(text[8], 'X');
}

TEST(Vst2Parameters, HostIndexesAddressPublishedAndInternalParameters) {
    HostState host;
    Instance fx(host);
    const int32_t level = fx.man().indexOf("Tone", "Level");
    const ParamInfo *info = fx.man().getParameterInfo(level, false);
    ASSERT_NE(info, nullptr);
    // Through the internal index: plain = min + (max - min) * normalised.
    fx.effect->setParameter(fx.effect, level + 10000, 0.25f);
    EXPECT_FLOAT_EQ(fx.man().getParameter(level, false), 25.0f);
    EXPECT_FLOAT_EQ(fx.effect->getParameter(fx.effect, level + 10000), 0.25f);
    // Through its published id, when it has one.
    if (info->publishedId >= 0) {
        // The published id is a second way to the same value, so 0.5 here replaces the 25 written
        // above with 50.
        fx.effect->setParameter(fx.effect, info->publishedId, 0.5f);
        EXPECT_FLOAT_EQ(fx.man().getParameter(level, false), 50.0f);
        EXPECT_FLOAT_EQ(fx.effect->getParameter(fx.effect, info->publishedId), 0.5f);
    }
    // Unknown indexes and data blocks answer neutrally and change nothing.
    const int32_t table = fx.hostIndexOf("Tone", "Table");
    // Covers a negative index, 9999 just below the internal range, an internal index far past the
    // end, a data block that has no single float value, and the largest int, where careless
    // arithmetic on the index could overflow.
    for (int32_t index : {-1, 9999, 10000 + 100000, table, INT32_MAX}) {
        SCOPED_TRACE(index);
        fx.effect->setParameter(fx.effect, index, 0.7f);
        EXPECT_EQ(fx.effect->getParameter(fx.effect, index), 0.0f);
        EXPECT_EQ(fx.dispatch(vst2::Op::kCanBeAutomated, index), 0);
        // Starts with text in it, so the empty result proves that the call wrote a terminator
        // instead of leaving the buffer alone.
        char text[16] = "unchanged";
        fx.dispatch(vst2::Op::kGetParamName, index, 0, text);
        EXPECT_STREQ(text, "");
    }
    // Level must still hold the last valid write, 50 or 25 depending on whether the published
    // branch ran; none of the 0.7 writes may have landed on it.
    EXPECT_FLOAT_EQ(fx.man().getParameter(level, false), info->publishedId >= 0 ? 50.0f : 25.0f);
}

// A value the engine sets itself (a learned controller, a script) and reports through the host
// callback stays exactly as the engine set it: the entry does not set it again from a normalised
// float. Values over several ranges, among them some a 32-bit normalised value cannot carry.
TEST(Vst2Parameters, AValueTheEngineSetsStaysAsTheEngineSetIt) {
    HostState host;
    Instance fx(host);
    struct Case {
        const char *module, *key;
        float value;
    };
    // With Big's range of -1000000 to 1000000, 0.3 normalises to 0.50000015. The nearest float to
    // that maps back to about 0.36, so a round trip through the host's scale would show.
    const Case cases[] = {{"Wide", "Big", 123456.781f}, {"Wide", "Big", -11.928f}, {"Wide", "Big", 0.3f},
                          {"Wide", "Big", -999999.94f}, {"Wide", "Big", 1000000.0f}, {"Tone", "Level", 0.3f},
                          {"Tone", "Level", 33.333f},   {"Tone", "Level", 99.99f},   {"Tone", "Freq", 20.01f},
                          {"Tone", "Freq", 1234.567f},  {"Tone", "Octave", -2.0f},   {"Tone", "Octave", 3.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.key + " " + std::to_string(c.value));
        const int index = fx.man().indexOf(c.module, c.key);
        ASSERT_GE(index, 0);
        fx.man().setParameter(index, c.value, false);
        fx.man().callHost(1, index); // what learning, controllers and scripts do after a change
        // Exact comparison on purpose: EXPECT_FLOAT_EQ would let a value pass that had been set
        // again with a small rounding error.
        EXPECT_EQ(fx.man().getParameter(index, false), c.value);
    }
}

TEST(Vst2Programs, LongNamesReadBackCut) {
    HostState host;
    Instance fx(host);
    char name[64];
    fx.dispatch(vst2::Op::kGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "initialize");
    struct Case {
        std::string set, expected;
    };
    // 23 characters is the longest name that comes back whole. The 29-character one returns its
    // first 20 characters and "...", again 23.
    for (const Case &c : {Case{"Short", "Short"}, Case{std::string(23, 'a'), std::string(23, 'a')},
                          Case{"A thirty character name here!", "A thirty character n..."}}) {
        fx.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>(c.set.c_str()));
        char read[64];
        std::memset(read, 'X', sizeof read);
        fx.dispatch(vst2::Op::kGetProgramName, 0, 0, read);
        EXPECT_EQ(std::string(read), c.expected);
        // 23 characters and the terminator take bytes 0 to 23, so byte 24 must be untouched.
        EXPECT_EQ(read[24], 'X');
        std::memset(read, 'X', sizeof read);
        // Index 5 lies beyond the single program the effect reports, yet the call succeeds and
        // gives the current name.
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetProgramNameIndexed, 5, 0, read), 1);
        EXPECT_EQ(std::string(read), c.expected);
    }
}

// The restore window's clock, set by the tests.
uint64_t theNow = 0;
// A plain function reading a global, because injectClock takes a function pointer and the tests
// need to move the time between calls.
uint64_t testClock() {
    return theNow;
}

class Vst2Chunks : public ::testing::Test {
  protected:
    // Runs before each chunk test. The process flag outlives the instances, so without clearing it
    // a restore in one test would open the window for the next.
    void SetUp() override {
        theNow = 100000;
        AM_RestoreClock::injectClock(&testClock);
        AM_RestoreClock::clearProcessFlag();
    }
    // Takes the test clock out again and clears the flag, so that tests outside this fixture do
    // not inherit either.
    void TearDown() override {
        AM_RestoreClock::injectClock(nullptr);
        AM_RestoreClock::clearProcessFlag();
    }
    // Index 1 asks for the preset form and 0 for the project form. The bytes belong to the
    // plug-in, so they are copied out at once and the result stays usable after later calls. An
    // empty string stands for no chunk.
    static std::string chunkOf(Instance &ioFx, bool inPreset) {
        void *data = nullptr;
        const intptr_t size = ioFx.dispatch(vst2::Op::kGetChunk, inPreset ? 1 : 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char *>(data), size_t(size)) : std::string();
    }
    // Sends index 0 for project and preset chunks alike, so the text itself has to tell the
    // plug-in which it got. The size leaves out the string's terminator.
    static intptr_t setChunk(Instance &ioFx, const std::string &inChunk) {
        return ioFx.dispatch(vst2::Op::kSetChunk, 0, intptr_t(inChunk.size()),
                             const_cast<char *>(inChunk.data()));
    }
    // Shared by the instances of one test and outlives them, as they are locals of the test body.
    HostState host;
};

TEST_F(Vst2Chunks, ProjectChunkCarriesTheProgramLineAndRestoresTheSound) {
    Instance a(host);
    a.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>("Warm Pad"));
    const int32_t level = a.hostIndexOf("Tone", "Level");
    a.effect->setParameter(a.effect, level, 0.3f);
    const std::string project = chunkOf(a, false);
    const std::string preset = chunkOf(a, true);
    // rfind with position 0 tests for a prefix: the program line has to be the very first thing in
    // a project chunk.
    EXPECT_EQ(project.rfind("#pgm=Warm Pad\n", 0), 0u);
    EXPECT_EQ(preset.find("#pgm="), std::string::npos);
    EXPECT_NE(preset.find("#AM="), std::string::npos);

    Instance b(host);
    EXPECT_EQ(setChunk(b, project), 1);
    EXPECT_FLOAT_EQ(b.effect->getParameter(b.effect, level), 0.3f);
    EXPECT_EQ(b.object().getStoredProgramName(), "Warm Pad");
    // Saving again gives the same bytes, so a load followed by a save neither loses nor adds
    // anything.
    EXPECT_EQ(chunkOf(b, false), project);

    // A chunk without the program line keeps the name.
    Instance c(host);
    c.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>("Mine"));
    EXPECT_EQ(setChunk(c, preset), 1);
    EXPECT_EQ(c.object().getStoredProgramName(), "Mine");
    EXPECT_FLOAT_EQ(c.effect->getParameter(c.effect, level), 0.3f);
}

TEST_F(Vst2Chunks, ProgramLineNameIsCutAt63AndScanStopsAtTheChunksEnd) {
    Instance a(host);
    const std::string preset = chunkOf(a, true);
    Instance b(host);
    // The line carries 70 letters and 63 are kept, the longest name the next test also reads back
    // whole.
    EXPECT_EQ(setChunk(b, "#pgm=" + std::string(70, 'n') + "\n" + preset), 1);
    EXPECT_EQ(std::string(b.object().getStoredProgramName()), std::string(63, 'n'));
    // A chunk that ends inside its program line: the name ends with the chunk.
    const std::string shortChunk = "#pgm=abcdefgh";
    // Exactly 13 bytes on the heap. A scan for the line end that ignored the size would run out of
    // the vector, which a memory checker reports.
    std::vector<char> exact(shortChunk.begin(), shortChunk.end()); // no terminator after the bytes
    EXPECT_EQ(b.dispatch(vst2::Op::kSetChunk, 0, intptr_t(exact.size()), exact.data()), 1);
    EXPECT_EQ(b.object().getStoredProgramName(), "abcdefgh");
}

TEST_F(Vst2Chunks, ProgramNamesReadBackAsWrittenAndNeverAddLines) {
    struct NameCase {
        std::string given, readBack;
    };
    // Line breaks and tabs turn into one space each. Left in, the second line of the "Evil" name
    // would be read as a state line of its own when the chunk is loaded.
    const NameCase cases[] = {
        {std::string(28, 'a'), std::string(28, 'a')},
        {std::string(40, 'b'), std::string(40, 'b')},
        {std::string(63, 'c'), std::string(63, 'c')},
        {"Evil\n#cm=XMF1\nCut=0", "Evil #cm=XMF1 Cut=0"},
        {"Tab\there\r", "Tab here "},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.given);
        Instance a(host);
        // Set on the object and later read with getStoredProgramName, because kGetProgramName cuts
        // at 23 characters and would hide whether 28, 40 or 63 survived.
        a.object().setProgramName(c.given.c_str());
        const std::string project = chunkOf(a, false);
        // "#AM=" has to follow directly after the name's line end, which proves that the name took
        // up one line.
        EXPECT_EQ(project.rfind("#pgm=" + c.readBack + "\n#AM=", 0), 0u);
        Instance b(host);
        EXPECT_EQ(setChunk(b, project), 1);
        EXPECT_EQ(std::string(b.object().getStoredProgramName()), c.readBack);
        EXPECT_EQ(chunkOf(b, false), project);
    }
}

TEST_F(Vst2Chunks, AChunkHandedOutStaysAsItWasUntilTheNextCall) {
    Instance a(host);
    a.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>("First"));
    void *data = nullptr;
    const intptr_t size = a.dispatch(vst2::Op::kGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    // A copy of the bytes as handed out; the pointer itself is kept and read again after the state
    // has changed.
    const std::string before(static_cast<const char *>(data), size_t(size));
    // The state is asked for again elsewhere (another thread, an editor) and changes meanwhile.
    const int32_t level = a.hostIndexOf("Tone", "Level");
    a.effect->setParameter(a.effect, level, 0.9f);
    int other = 0;
    // Builds the state anew with the changed level. The result is not needed: the call is there to
    // show that it does not write over the memory the host still holds.
    a.object().getAudioMan()->getState(&other, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size_t(size)), before);
}

TEST_F(Vst2Chunks, TinyOrMissingChunksAreAcceptedAndIgnored) {
    Instance a(host);
    a.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>("Kept"));
    const std::string before = chunkOf(a, true);
    // Holds a whole program line naming "x", yet at 8 bytes the chunk is still too short to be
    // read, so the name must stay "Kept".
    char bytes[8] = {'#', 'p', 'g', 'm', '=', 'x', '\n', 'y'};
    for (intptr_t size : {0, 1, 8}) {
        EXPECT_EQ(a.dispatch(vst2::Op::kSetChunk, 0, size, bytes), 1);
        EXPECT_EQ(a.dispatch(vst2::Op::kSetChunk, 0, size, nullptr), 1);
    }
    // A size that would be large enough, but with no data behind it: the null pointer has to be
    // caught apart from the size check.
    EXPECT_EQ(a.dispatch(vst2::Op::kSetChunk, 0, 100, nullptr), 1);
    EXPECT_EQ(a.object().getStoredProgramName(), "Kept");
    EXPECT_EQ(chunkOf(a, true), before);
}

TEST_F(Vst2Chunks, InstanceSettingsComeBackOnlyInTheRestoreWindow) {
    Instance source(host);
    const int32_t scale = source.hostIndexOf("PCore", "GScale");
    // An index of 10000 or more means the setting has no published id and is reached through its
    // internal index.
    ASSERT_GE(scale, 10000);
    source.effect->setParameter(source.effect, scale, 1.0f);
    const float stored = source.effect->getParameter(source.effect, scale);
    const std::string project = chunkOf(source, false);

    theNow += 5000; // long after every instance above was made
    Instance late(host);
    const float fresh = late.effect->getParameter(late.effect, scale);
    // The checks below tell restored from not restored by these two values, so they would prove
    // nothing if the values were equal.
    ASSERT_NE(fresh, stored);
    // late was made at 105000 and loads at 106000. An age of exactly 1000 is already outside the
    // window, so its own setting stays and the process flag is not raised.
    theNow += 1000; // exactly the window's length: a preset load
    setChunk(late, project);
    EXPECT_EQ(late.effect->getParameter(late.effect, scale), fresh);
    EXPECT_FALSE(AM_RestoreClock::processFlag());

    Instance early(host);
    // early was made at 106000 and loads at 106999, an age of 999 and the last moment inside the
    // window. This load also raises the process flag.
    theNow += 999;
    setChunk(early, project);
    EXPECT_EQ(early.effect->getParameter(early.effect, scale), stored);
    EXPECT_TRUE(AM_RestoreClock::processFlag());

    // Once the process had a project restore, later chunks of every instance restore them too.
    theNow += 60000;
    // late is by now 61999 old, far outside its own window, so it is the process flag alone that
    // lets the stored setting through.
    setChunk(late, project);
    EXPECT_EQ(late.effect->getParameter(late.effect, scale), stored);
}

TEST(Vst2Pins, LabelsAndShortLabels) {
    HostState host;
    Instance fx(host);
    struct Case {
        int32_t opcode, index;
        const char *label, *shortLabel;
    };
    // Input labels count from 0 and output labels from 1: "OutKestrel21" is "Out", "Kestrel2" and
    // 1. Short labels keep six letters of the name and add the number, which makes seven
    // characters.
    for (const Case &c : {Case{vst2::Op::kGetInputProperties, 0, "In0", "Kestre0"},
                          Case{vst2::Op::kGetInputProperties, 1, "In1", "Kestre1"},
                          Case{vst2::Op::kGetOutputProperties, 0, "OutKestrel21", "Kestre1"},
                          Case{vst2::Op::kGetOutputProperties, 1, "OutKestrel22", "Kestre2"}}) {
        vst2::VstPinProperties pin{};
        EXPECT_EQ(fx.dispatch(c.opcode, c.index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, 3);
    }
    vst2::VstPinProperties pin{};
    // 2 is the first index past the two pins, and -1 catches a check of the upper bound alone.
    for (int32_t index : {2, -1, 1000}) {
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetInputProperties, index, 0, &pin), 0);
        EXPECT_EQ(fx.dispatch(vst2::Op::kGetOutputProperties, index, 0, &pin), 0);
    }
}

TEST(Vst2Arrangements, MoreChannelsThanABusHoldsAreRefused) {
    HostState host;
    Instance fx(host);
    vst2::SpeakerArrangementBuffer six, two;
    six.allocate(vst2::Speaker::k51, 6);
    two.allocate(vst2::Speaker::kStereo, 2);
    // The input side travels as an integer in the value argument and the output side in the
    // pointer argument. Six input channels are refused although the output side would fit.
    EXPECT_EQ(
        fx.dispatch(vst2::Op::kSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(six.get()), two.get()),
        0);
    vst2::VstSpeakerArrangement *in = nullptr, *out = nullptr;
    // Hands back pointers to the plug-in's own arrangements, which must still be stereo: a refused
    // request leaves nothing half changed.
    EXPECT_EQ(fx.dispatch(vst2::Op::kGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->numChannels, 2);
    EXPECT_EQ(in->type, vst2::Speaker::kStereo);
    EXPECT_EQ(out->numChannels, 2);
    // Null sides are refused; a stereo pair is taken.
    EXPECT_EQ(fx.dispatch(vst2::Op::kSetSpeakerArrangement, 0, 0, two.get()), 0);
    EXPECT_EQ(
        fx.dispatch(vst2::Op::kSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(two.get()), two.get()),
        1);
}

} // namespace
