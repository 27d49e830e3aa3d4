// The editor's bridge to the engine over the stand-in product: program files laid out as the
// published fxProgram opaque-chunk format and read back by the engine, value texts, the stored
// file name's suffix, module states through "SelMod", and the mended faults (ranges of zero,
// names outside the table, indexes and published ids out of range).

#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_Files/AM_FilePath.h"
#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "foundation/AM_Assert.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace baseviewinterfacetest {

using namespace guirig;

namespace {

// Each byte is widened to uint32_t before the shift, since a byte of 128 or more shifted by 24
// would not fit a signed int. The bytes 0, 0, 4, 28 give 4 * 256 + 28 = 1052.
uint32_t bigEndianAt(const unsigned char *inBytes, size_t inOffset) {
    return uint32_t(inBytes[inOffset]) << 24 | uint32_t(inBytes[inOffset + 1]) << 16 |
           uint32_t(inBytes[inOffset + 2]) << 8 | uint32_t(inBytes[inOffset + 3]);
}

// A product whose state is a fixed text when one is set (the program file's size cases), and which
// notes the module "SelMod" selects while the state is read.
class FixedStateProduct : public testproduct::TestProductAudioMan {
  public:
    const char *getState(int *outSize, const char *inHeader) override {
        // Reads the selection while the caller is still inside getState, the only moment at which
        // a temporary selection can be seen.
        if (const ParamInfo *select = findParameter("PCore", "SelMod"))
            selectedDuringGet = getParameter(select->id, false);
        if (fixedState.empty())
            return TestProductAudioMan::getState(outSize, inHeader);
        *outSize = int(fixedState.size());
        // Points into fixedState, so the pointer holds only until that string is changed or
        // destroyed.
        return fixedState.c_str();
    }
    std::string fixedState;
    // Starts at -1, which is no module index, so a test can tell "never read" from module 0.
    float selectedDuringGet = -1.0f;
};

// The product's per-user folders inside a temporary folder.
class TempFolderFactory : public AM_FilesystemFactory {
  public:
    // Keeps a copy of the path and not the folder object, and the getters ignore the name they are
    // given.
    explicit TempFolderFactory(const TempFolder &inFolder) : myRoot(inFolder.path().string()) {}
    AM_String getPatchesFolder(const char *) override { return AM_String((myRoot + "/patches").c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String((myRoot + "/support").c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String((myRoot + "/data").c_str()); }

  private:
    std::string myRoot;
};

class Bridge : public ::testing::Test {
  protected:
    // The order counts: the folders and the module path are in place before the data folder search
    // is reset, and the file system is created before init() runs. The view manager comes last,
    // over an engine that is already running.
    void SetUp() override {
        for (const char *folder : {"support", "patches", "data", "lib"})
            tmp.makeFolder(folder);
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        audioMan.createFilesystem(factory);
        audioMan.init();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        vi.addModulePresetList("Presets", 0);
    }
    // The view manager goes while vi and audioMan still exist. The module path and the folder
    // search outlive the fixture, so both are put back for the next test.
    void TearDown() override {
        viewMan.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    int index(const char *inModule, const char *inKey) { return audioMan.indexOf(inModule, inKey); }
    // The parameter's maxValue is the size of its text block. The block starts as zeros and takes
    // at most size - 1 characters, so a longer text is cut but still ends in a zero. A failed
    // ASSERT_NE leaves only this helper, and the calling test goes on.
    void setText(const char *inKey, const std::string &inText) {
        const ParamInfo *info = audioMan.findParameter("PCore", inKey);
        ASSERT_NE(info, nullptr) << inKey;
        std::string block(size_t(info->maxValue), '\0');
        std::memcpy(block.data(), inText.data(), std::min(inText.size(), block.size() - 1));
        audioMan.setParameterValueComplex(info->id, block.data(), int(block.size()));
    }
    // A null inValue asks for the text of the parameter's current value; otherwise the given value
    // is shown and the parameter stays as it is.
    std::string text(int inIndex, const float *inValue) {
        char out[kParameterTextSize] = {};
        vi.getParameterText(inIndex, inValue, out);
        return out;
    }

    // As a fresh library load, before the product is made and after it is gone.
    struct SharedTable {
        SharedTable() { AM_SharedPluginData::clearTable(); }
        ~SharedTable() { AM_SharedPluginData::clearTable(); }
    } sharedTable;
    // Members are made from here down and destroyed in reverse, and each needs an earlier one:
    // factory needs tmp, vi needs audioMan, viewMan needs vi. sharedTable stands above them all,
    // so the table is never cleared under a living product.
    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    TempFolderFactory factory{tmp};
    FixedStateProduct audioMan;
    ProductViewInterface vi{audioMan};
    std::unique_ptr<HeadlessViewMan> viewMan;
};

// ---- Program files -------------------------------------------------------------------------------

TEST_F(Bridge, AThousandByteStateMakesTheRecordedProgramLayout) {
    audioMan.fixedState = std::string(1000, 'k');
    // Thirty characters, three more than the name field can hold.
    vi.setPresetName("A name of exactly thirty chars", "fxp", nullptr);
    int length = 0;
    auto *bytes = static_cast<unsigned char *>(vi.createFxpData("ignored", &length));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 1060);
    EXPECT_EQ(std::memcmp(bytes, "CcnK", 4), 0);
    // The size field leaves out itself and the four bytes before it: 1060 - 8 = 1052. The whole is
    // a header of 60 bytes and the 1000 bytes of state.
    EXPECT_EQ(bigEndianAt(bytes, 4), 1052u);
    EXPECT_EQ(std::memcmp(bytes + 8, "FPCh", 4), 0);
    EXPECT_EQ(bigEndianAt(bytes, 12), 1u);
    EXPECT_EQ(bigEndianAt(bytes, 16), audioMan.getPluginId());
    EXPECT_EQ(bigEndianAt(bytes, 20), 1u);
    EXPECT_EQ(bigEndianAt(bytes, 24), uint32_t(audioMan.getNumParameters(true)));
    // The name field covers bytes 28 to 55. It keeps 27 characters and a closing zero, so "chars"
    // is cut to "ch".
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes) + 28), "A name of exactly thirty ch");
    EXPECT_EQ(bytes[28 + 27], 0);
    EXPECT_EQ(bigEndianAt(bytes, 56), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes) + 60, 1000), audioMan.fixedState);
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(bytes);
}

TEST_F(Bridge, AProgramWithoutANameIsCalledInit) {
    vi.setPresetName("", "fxp", nullptr);
    int length = 0;
    auto *bytes = static_cast<char *>(vi.createFxpData(nullptr, &length));
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes + 28, "init");
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // chunk begins and not whether the text occurs somewhere in it.
    EXPECT_EQ(std::string(bytes + 60, size_t(length - 60)).rfind("#pgm=", 0), std::string::npos)
        << "a preset's chunk carries no program line";
    std::free(bytes);
}

TEST_F(Bridge, TheEngineReadsTheProgramFileBack) {
    const int level = index("Tone", "Level");
    audioMan.setParameter(level, 12.5f, false);
    int length = 0;
    auto *bytes = static_cast<char *>(vi.createFxpData(nullptr, &length));
    ASSERT_NE(bytes, nullptr);
    {
        // The inner block closes the stream, so all bytes are on disk before the engine opens the
        // file.
        std::ofstream file(tmp.file("patches/saved.fxp"), std::ios::binary);
        file.write(bytes, length);
    }
    std::free(bytes);
    // Moves the level away from the saved 12.5, so only a real load can bring it back.
    audioMan.setParameter(level, 80.0f, false);
    // A path of the virtual file system: /patches is the patches folder that factory names, where
    // the file was just written.
    ASSERT_TRUE(audioMan.loadPresetFile(AM_FilePath("/patches/saved.fxp")));
    EXPECT_FLOAT_EQ(audioMan.getParameter(level, false), 12.5f);
}

// ---- Values and texts ---------------------------------------------------------------------------

struct TextCase {
    const char *module, *key;
    float value;
    const char *want;
};
class ValueTexts : public Bridge, public ::testing::WithParamInterface<TextCase> {};
TEST_P(ValueTexts, ListNamesWholeNumbersAndTheBaseText) {
    const TextCase c = GetParam();
    EXPECT_EQ(text(index(c.module, c.key), &c.value), c.want);
}
// Values are cut towards zero before the lookup: 1.9 becomes 1 and shows "Square", 3.7 shows "3".
// An index without a name shows as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTexts,
    ::testing::Values(TextCase{"Tone", "Wave", 0.0f, "Sine"}, TextCase{"Tone", "Wave", 1.9f, "Square"},
                      TextCase{"Tone", "Wave", 2.0f, "2"}, // past the names
                      TextCase{"Tone", "Wave", -1.0f, "-1"},
                      TextCase{"Tone", "Octave", -2.0f, "-2"}, // no names
                      TextCase{"Tone", "Octave", 3.7f, "3"},
                      TextCase{"Tone", "Level", 12.5f, "12"})); // not a list: the base text

TEST_F(Bridge, WithoutAGivenValueTheCurrentOneIsShown) {
    const int wave = index("Tone", "Wave");
    audioMan.setParameter(wave, 1.0f, false);
    EXPECT_EQ(text(wave, nullptr), "Square");
}

TEST_F(Bridge, AKnobTurnReachesTheEngineAndTheListenersWithTheEnginesValue) {
    const int octave = index("Tone", "Octave");
    // Setting rounds where the text display cuts: 2.6 is stored as 3.
    const float turned = 2.6f;
    vi.setParameter(octave, &turned);
    EXPECT_EQ(audioMan.getParameter(octave, false), 3.0f) << "the engine rounds a whole number";
    float shown = 0;
    // getParameterValue hands out the address of the value, so the float is copied out of it.
    std::memcpy(&shown, vi.getParameterValue(octave), sizeof shown);
    EXPECT_EQ(shown, 3.0f);
}

TEST_F(Bridge, IndexesOutsideTheTableAreLoggedAndSkipped) {
    LogCapture log;
    const float value = 1.0f;
    const int count = vi.getNumParameters();
    // Just below the table, the first index past it and one far beyond. A write is skipped, the
    // info is nullptr and the value reads as zero.
    for (int bad : {-1, count, count + 100}) {
        vi.setParameter(bad, &value);
        EXPECT_EQ(vi.getParameterInfo(bad), nullptr);
        // Set to -1 beforehand, so the 0 below must come from the call.
        float read = -1;
        std::memcpy(&read, vi.getParameterValue(bad), sizeof read);
        EXPECT_EQ(read, 0.0f);
    }
    EXPECT_TRUE(log.contains("no parameter -1"));
}

TEST_F(Bridge, EveryAutomatableParameterHasItsPublishedId) {
    // Without this check an empty table would let the loop pass without testing anything.
    ASSERT_GT(vi.getNumAutomatable(), 0);
    for (int i = 0; i < vi.getNumParameters(); ++i) {
        const ParamInfo *info = vi.getParameterInfo(i);
        // Complex parameters, those not marked automatable and those with a negative id are passed
        // over. For the rest, the way from index to published id and back must end at the same
        // index.
        if (paramValueType(*info) != k_complex && paramHasFlags(*info, ParamFlag::kAutomatable) &&
            info->publishedId >= 0) {
            EXPECT_EQ(vi.getParameterOfPublished(info->publishedId), i) << info->shortName;
        }
    }
    EXPECT_EQ(vi.getParameterOfPublished(-1), -1);
    // Published ids count from 0, so the number of automatable parameters is the first id outside
    // the range.
    EXPECT_EQ(vi.getParameterOfPublished(vi.getNumAutomatable()), -1);
}

TEST_F(Bridge, EveryModuleCopyIsMarkedInUse) {
    ASSERT_GT(vi.getNumModules(), 0);
    for (int m = 0; m < vi.getNumModules(); ++m)
        EXPECT_TRUE(vi.getModuleInfo(m)->group & ModuleGroup::kInUse) << m;
}

TEST_F(Bridge, ASecondAttachReplacesTheTables) {
    const int parameters = vi.getNumParameters(), modules = vi.getNumModules();
    // Attaches the same view manager once more. Tables that were added to and not replaced would
    // show doubled counts.
    vi.setViewMan(viewMan.get());
    EXPECT_EQ(vi.getNumParameters(), parameters);
    EXPECT_EQ(vi.getNumModules(), modules);
}

// ---- Presets and states -------------------------------------------------------------------------

struct SuffixCase {
    const char *stored, *program, *wantName, *wantSuffix;
};
class StoredFileName : public Bridge, public ::testing::WithParamInterface<SuffixCase> {};
TEST_P(StoredFileName, TheHostProgramTakesTheStoredSuffix) {
    const SuffixCase c = GetParam();
    // The stored file name must be in place before the notice, because presentPresetChanged
    // compares it with the program name set on the next line.
    setText("PFile", c.stored);
    vi.setPresetName(c.program, "fxp", nullptr);
    vi.presentPresetChanged();
    EXPECT_STREQ(vi.getPresetName(nullptr), c.wantName);
    EXPECT_STREQ(vi.getPresetSuffix(nullptr), c.wantSuffix);
}
// The stored suffix counts only if the name before it equals the program's: "Bass.kpr" gives kpr
// to Bass but leaves Lead at fxp. With two dots, the part after the first one is taken, so
// "Bass.kpr.bak" gives kpr and not bak.
INSTANTIATE_TEST_SUITE_P(Table, StoredFileName,
                         ::testing::Values(SuffixCase{"Bass.kpr", "Bass", "Bass", "kpr"},
                                           SuffixCase{"Bass.fxp", "Bass", "Bass", "fxp"},
                                           SuffixCase{"Bass.kpr", "Lead", "Lead", "fxp"},
                                           SuffixCase{"A.kp", "A", "A", "fxp"}, // 4 characters or fewer
                                           SuffixCase{"Bass.kpr.bak", "Bass", "Bass", "kpr"},
                                           SuffixCase{"", "...", "initialize", "fxp"}));

TEST_F(Bridge, AStateLoadSilencesTheNextProgramNotice) {
    setText("PFile", "Other.kpr");
    int length = 0;
    // The state is a copy owned by the caller, and it has to live until setStateInfo has read it.
    char *state = vi.getStateInfo(nullptr, &length);
    ASSERT_NE(state, nullptr);
    vi.setPresetName("Other", "fxp", nullptr);
    vi.setStateInfo(state, length, nullptr);
    std::free(state);
    // The load arms the flag for one notice only. The first notice clears it and leaves the suffix
    // at fxp; the second works as usual and takes kpr from "Other.kpr".
    EXPECT_TRUE(vi.isIgnoringNextPresetNotice());
    vi.presentPresetChanged();
    EXPECT_STREQ(vi.getPresetSuffix(nullptr), "fxp") << "the silenced notice changed nothing";
    EXPECT_FALSE(vi.isIgnoringNextPresetNotice());
    vi.presentPresetChanged();
    EXPECT_STREQ(vi.getPresetSuffix(nullptr), "kpr");
}

TEST_F(Bridge, AModuleStateSelectsItsModuleOnlyForTheCall) {
    LogCapture log;
    vi.addModulePresetList("Tone", 2);
    const ModuleInfo *tone = vi.findModuleInfo("Tone");
    ASSERT_NE(tone, nullptr);
    const ParamInfo *select = audioMan.findParameter("PCore", "SelMod");
    ASSERT_NE(select, nullptr);
    int length = 0;
    char *state = vi.getStateInfo("Tone", &length);
    ASSERT_NE(state, nullptr);
    EXPECT_GT(length, 0);
    // The length does not count the closing zero, so the byte at state[length] is still part of
    // the buffer.
    EXPECT_EQ(state[length], 0) << "the copy is terminated";
    std::free(state);
    // audioMan noted this selection while its state was being read. The next check finds 0 again,
    // so the selection was put back before getStateInfo returned.
    EXPECT_EQ(audioMan.selectedDuringGet, float(tone->moduleIndex));
    EXPECT_EQ(audioMan.getParameter(select->id, false), 0.0f);
    EXPECT_TRUE(vi.setCalls.empty()) << "set on the engine, never through the automated road";
    EXPECT_TRUE(log.contains("setting ModuleSelect"));
    EXPECT_FALSE(log.contains("#AM=")) << "the state text is logged by its length only";
}

TEST_F(Bridge, AProgramChangeTellsTheGuiManager) {
    vi.setPresetName("Pad", "fxp", nullptr);
    // Replaces only the name; the suffix given with "Pad" stays.
    vi.externSetPresetName("Renamed");
    EXPECT_STREQ(vi.getPresetName(nullptr), "Renamed");
    EXPECT_STREQ(vi.getPresetSuffix(nullptr), "fxp");
}

// A plain TEST without the Bridge fixture: no folders, file system or init() are needed to ask for
// the audio manager.
TEST(BaseViewInterface, WithoutAnAudioManagerTheAccessAsserts) {
    LogCapture log;
    struct NoEngine : ProductViewInterface {
        using ProductViewInterface::ProductViewInterface;
    };
    testproduct::TestProductAudioMan audioMan;
    NoEngine vi(audioMan);
    EXPECT_EQ(vi.getAudioMan(), &audioMan);
    // Hands the base class a null audio manager and fills in the overrides with empty bodies, just
    // enough for an object to be made.
    struct Empty : AM_Base_View_Interface {
        Empty() : AM_Base_View_Interface(nullptr) {}
        void resizeWindow(int, int) override {}
        void parameterGesture(int, bool) override {}
        void setStateInfo(const char *, int, const char *) override {}
        void *getWindowHandle() override { return nullptr; }
    } empty;
    // A missing manager ends in an exception and not in a null result, and the log holds the text
    // of the failed condition.
    EXPECT_THROW(empty.getAudioMan(), AM_AssertionError);
    EXPECT_TRUE(log.contains("AudioMan != NULL"));
}

} // namespace

} // namespace baseviewinterfacetest
