// Preset lists of the view interface: preset types, folders on disk, stepping across folders,
// loading preset, program and tuning files, saving with backups and the device patch export.
// Every file lives in a temporary program-files folder.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "gui/PresetLibrary.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace viewinterfacepresetstest {

using namespace guirig;
namespace fs = std::filesystem;

namespace {

// Both are relative to the temporary folder and end with a slash, so a file name can be appended
// directly.
const char *const kPresets = "ProgramFiles/t-ka/Presets/Kestrel2/";
const char *const kTunings = "ProgramFiles/t-ka/Tunefiles/";

std::string bigEndian(uint32_t inValue) {
    // The highest byte comes first: 52 gives 00 00 00 34 in hex.
    return {char(inValue >> 24), char(inValue >> 16), char(inValue >> 8), char(inValue)};
}

std::string littleEndian(uint64_t inValue, int inBytes) {
    // The lowest byte comes first. The width is a parameter because the preset format mixes words
    // of 4 and 8 bytes.
    std::string out;
    for (int i = 0; i < inBytes; ++i)
        out += char(inValue >> (8 * i));
    return out;
}

// A VST 2 program file with an opaque chunk (the published fxProgram layout).
std::string fxProgram(const std::string &inChunk, const char *inMagic = "CcnK", int64_t inChunkSize = -1) {
    // The header has 60 bytes: seven words of 4, a name of 28 and the chunk size. Its size field
    // leaves out the magic and itself, hence 52 plus the chunk. A negative inChunkSize stands for
    // the true length; other values are written as given, so a test can make the header contradict
    // the data.
    std::string file = std::string(inMagic, 4) + bigEndian(uint32_t(52 + inChunk.size())) + "FPCh" +
                       bigEndian(1) + "KsT2" + bigEndian(1) + bigEndian(0) + std::string(28, '\0') +
                       bigEndian(uint32_t(inChunkSize < 0 ? int64_t(inChunk.size()) : inChunkSize));
    return file + inChunk;
}

// A VST 3 preset file: header, the chunks in order, then the chunk list.
std::string vstPreset(const std::vector<std::pair<std::string, std::string>> &inChunks) {
    // The header is 4 + 4 + 32 + 8 = 48 bytes, so the first chunk starts at offset 48. The last 8
    // bytes are a placeholder, as the list's offset is known only when the chunks are in.
    std::string file = "VST3" + littleEndian(1, 4) + std::string(32, 'A') + littleEndian(0, 8);
    std::string entries;
    for (const auto &[id, data] : inChunks) {
        // The entry is made before the data is appended, because the file's size at that moment is
        // the chunk's offset. An entry takes 20 bytes: a four-character id, the offset and the
        // size.
        entries += id + littleEndian(file.size(), 8) + littleEndian(data.size(), 8);
        file += data;
    }
    const std::string list = littleEndian(file.size(), 8);
    // Fills in the placeholder at offset 40 with 8 bytes again, so the chunk offsets already noted
    // stay right.
    file.replace(40, 8, list);
    return file + "List" + littleEndian(inChunks.size(), 4) + entries;
}

// The plug-in's component state: its length word and the text.
std::string ownState(const std::string &inText) {
    return littleEndian(inText.size(), 4) + inText;
}

// A component state written by a VST 2 wrapper: "VstW", then a bank header whose chunk is the text.
std::string wrappedState(const std::string &inText, const char *inBankKind = "FBCh") {
    // The bank header has 160 bytes, seven words, 128 zeros and the chunk size, and again counts
    // itself without its first 8, hence 152. With the 16 bytes of the wrapper in front, the text
    // starts at offset 176.
    std::string bank = "CcnK" + bigEndian(uint32_t(152 + inText.size())) + inBankKind + bigEndian(2) +
                       "KsT2" + bigEndian(1) + bigEndian(1) + std::string(128, '\0') +
                       bigEndian(uint32_t(inText.size()));
    return "VstW" + bigEndian(8) + bigEndian(1) + bigEndian(0) + bank + inText;
}

// An editor whose view interface has, after the fake's rows, a 512-byte block that follows a
// float (a tuning target) and a float that follows a float (no tuning target).
std::vector<FakeViewInterface::Row> presetRows() {
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    // The order of the rows matters, since a tuning is stored in the parameter that follows the
    // one it was chosen for. The 512 bytes are 128 notes of 4-byte floats. The strings are
    // literals and so outlive the rows.
    rows.push_back({"Osc1", "Tuning", "Osc1 Tuning", k_float, 0, 1, 0, 0});
    rows.push_back({"Osc1", "TuneTab", "Osc1 Tune Table", paramType(k_complex, k_layoutPlain), 0, 512, 0, 0});
    rows.push_back({"Env1", "Tuning", "Env1 Tuning", k_float, 0, 1, 0, 0});
    rows.push_back({"Env1", "After", "Env1 After", k_float, 0, 1, 0, 0});
    return rows;
}

// The two objects point at each other. The view interface is declared first because the view
// manager's initializer takes its address, and it is destroyed last. Copying or moving an Editor
// would leave these pointers on the old one, so the fixture keeps it on the heap.
struct Editor {
    FakeViewInterface vi{presetRows()};
    HeadlessViewMan viewMan{&vi};
    Editor() { vi.setViewMan(&viewMan); }
};

// Answers the preset selectors' question whether junk presets are shown.
class JunkShown : public AM_Object {
  public:
    // Made as a child of the view host, so creating the object in a test is enough for the
    // question to reach it.
    explicit JunkShown(AM_ViewMan &inViewMan) : AM_Object(inViewMan.getViewHost()) {}
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        // The answer goes back through the sender's byte. Without a place for it the question is
        // left unanswered.
        if (inMessage == AM_Message_QueryShowJunk && inData)
            *static_cast<uint8_t *>(inData) = 1;
        // Called for each message, the answered one included, so the base class still handles the
        // rest.
        AM_Object::receive(inSender, inMessage, inValue, inData);
    }
};

// Gives each test its own program-files tree. Tests lay out their files first and then open an
// editor, as adding a preset list is what reads the folders.
class PresetFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.makeFolder("lib");
        // The override and the folder search are state of the whole process. The search is reset
        // after the path is set, so that a folder found for an earlier test isn't used again.
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        // The editor goes first, while the overridden path and the temporary folder still exist.
        editor.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    // Replaces an editor opened before, so a reference returned earlier is dead after a second
    // call and after TearDown.
    Editor &open() {
        editor = std::make_unique<Editor>();
        return *editor;
    }
    // The result is still relative to the temporary folder. An empty argument names the preset
    // folder itself.
    std::string preset(const std::string &inRelative) const { return std::string(kPresets) + inRelative; }
    void writePreset(const std::string &inRelative, const std::string &inText) {
        tmp.write(preset(inRelative), inText);
    }
    // Takes a path from the root of the temporary folder, so names of presets have to pass through
    // preset() first.
    bool exists(const std::string &inRelative) const { return fs::exists(tmp.file(inRelative)); }

    // Declared before the environment variable, whose initializer asks it for a path, and
    // therefore removed after the variable is restored.
    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::unique_ptr<Editor> editor;
};

} // namespace

// ---- Preset types ------------------------------------------------------------------------------

TEST(PresetTypeName, ModuleFamiliesShareOneType) {
    // The part from the slash on is dropped first; that alone gives the base name. The type then
    // also loses the trailing digits and a blank before them, so "Env 12" becomes "Env". Names
    // with just two letters before the digit keep it: "XY1" and "Ab1" are types of their own.
    const struct {
        const char *module, *type, *base;
    } cases[] = {
        {"Osc3", "Osc", "Osc3"},     {"Osc1", "Osc", "Osc1"},  {"VCF5/Filter", "VCF", "VCF5"},
        {"XY1", "XY1", "XY1"},       {"Osc1/", "Osc", "Osc1"}, {"Presets", "Presets", "Presets"},
        {"Env 12", "Env", "Env 12"}, {"Ab1", "Ab1", "Ab1"},    {"LFO2/Kestrel2", "LFO", "LFO2"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.module);
        EXPECT_EQ(AM_View_Interface::presetTypeName(test.module), test.type);
        EXPECT_EQ(AM_View_Interface::moduleBaseName(test.module), test.base);
    }
}

TEST_F(PresetFolders, AListMadeForOneModuleServesItsFamily) {
    // The folder carries the family's name, Osc, not that of one module.
    tmp.makeFolder("ProgramFiles/t-ka/Kestrel2/Modules/Osc/Bright");
    Editor &e = open();
    EXPECT_STREQ(e.vi.addModulePresetList("Osc1", 2), "Osc");
    ModulePresetList *list = e.vi.getModulePresetList("Osc4");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, e.vi.getModulePresetList("Osc1"));
    // Compares addresses, not texts: the call for another module of the family returns the name
    // held by the existing list.
    EXPECT_EQ(e.vi.addModulePresetList("Osc2", 2), list->myModuleName); // no second list
    EXPECT_EQ(list->myNextList, nullptr);
    ASSERT_NE(list->presetFolders, nullptr);
    EXPECT_STREQ(list->presetFolders->myName, "Local");
    ASSERT_NE(list->presetFolders->myNext, nullptr);
    // Folders are chained through myNext, with the root "Local" first, and the path is put
    // together from the folder's parents.
    EXPECT_STREQ(list->presetFolders->myNext->myName, "Bright");
    EXPECT_EQ(AM_View_Interface::formatPresetFolderPath(list->presetFolders->myNext), "Local/Bright");
    EXPECT_EQ(list->myCurrentFolder, list->presetFolders);
}

TEST_F(PresetFolders, ThePatchListReturnsToTheStoredFolderAndSelectingAModuleCopiesItsName) {
    tmp.makeFolder(preset("Bass/Deep"));
    tmp.makeFolder(preset("Keys"));
    Editor &e = open();
    char folder[257] = "Local/Bass/Deep";
    // The stored folder is set before the list is added, because adding the list is what looks it
    // up.
    e.vi.setParameter(e.vi.idOf("PCore", "PFold"), folder);
    e.vi.addModulePresetList("Presets", 0);
    // A null module name stands for the patch list, the one added as "Presets".
    EXPECT_EQ(AM_View_Interface::formatPresetFolderPath(e.vi.getCurrentPresetFolder(nullptr)),
              "Local/Bass/Deep");

    std::string name = "Osc1/Bright";
    e.vi.selectModule(name.c_str());
    // The same length keeps the string's buffer where it is, so a selection that had kept only the
    // pointer would now read x's.
    name.assign(name.size(), 'x'); // the selection keeps its own copy
    EXPECT_EQ(e.vi.getSelectedModule(), 1);
    EXPECT_STREQ(e.vi.getSelectedModuleName(), "Osc1");
    // An unknown module clears the selection to -1; the module chosen before doesn't stay
    // selected.
    e.vi.selectModule("Nothing");
    EXPECT_EQ(e.vi.getSelectedModule(), -1);
}

TEST_F(PresetFolders, NewFolderNamesAreCleanedAndUnsafeOnesRefused) {
    tmp.makeFolder(preset(""));
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    // The slash becomes an underscore, which makes ".._x" one plain folder name. Taken as a path
    // it would have created a folder beside the preset folder, which the second check rules out.
    EXPECT_TRUE(e.vi.createPresetFolder("../x", "Presets"));
    EXPECT_TRUE(exists(preset(".._x")));
    EXPECT_FALSE(exists("ProgramFiles/t-ka/Presets/x"));
    // These are refused, not repaired: an empty name, the two names that mean the folder itself
    // and its parent, and names with control characters. No replacement is tried for a tab or a
    // line break, unlike for a slash.
    for (const char *bad : {"", ".", "..", "tab\there", "line\nbreak"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(e.vi.createPresetFolder(bad, "Presets"));
    }
    EXPECT_TRUE(e.vi.createPresetFolder("/abs", "Presets"));
    EXPECT_TRUE(exists(preset("_abs")));
    // The new folders are scanned and the current one is kept.
    EXPECT_EQ(PresetFolder::countFolders(e.vi.getPresetFolders(nullptr), true), 3);
    // Creating a folder reads the tree again, which makes new folder objects. The current folder
    // has to be found again by its path and isn't moved to the new one.
    EXPECT_EQ(AM_View_Interface::formatPresetFolderPath(e.vi.getCurrentPresetFolder(nullptr)), "Local");
}

TEST_F(PresetFolders, ThePresetFilePathIsCutToTheCallersBuffer) {
    tmp.makeFolder(preset(""));
    Editor &e = open();
    char file[257] = "A rather long preset name.kpr";
    e.vi.setParameter(e.vi.idOf("PCore", "PFile"), file);
    char small[8];
    // The result is the number of characters written without the terminator, so 8 bytes take 7
    // characters.
    EXPECT_EQ(e.vi.getPresetFilePath(small, sizeof small, true), 7);
    EXPECT_STREQ(small, "A rathe");
    char whole[64];
    // With false the suffix and its dot are left out: 29 characters less the 4 of ".kpr" are 25.
    EXPECT_EQ(e.vi.getPresetFilePath(whole, sizeof whole, false), 25);
    EXPECT_STREQ(whole, "A rather long preset name");
    // Only four characters, as many as a suffix with its dot. Nothing would be left in front, so
    // the result is 0.
    char shortName[257] = "a.kp";
    e.vi.setParameter(e.vi.idOf("PCore", "PFile"), shortName);
    EXPECT_EQ(e.vi.getPresetFilePath(whole, sizeof whole, false), 0);
}

// ---- Saving ------------------------------------------------------------------------------------

TEST_F(PresetFolders, SavingCleansTheNameAndStoresWhereThePresetLies) {
    tmp.makeFolder(preset(""));
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    // The fake hands out this text as the state to be saved, so the file's content can be compared
    // with it.
    e.vi.stateText = "#AM=Kestrel2\nstate\n";
    LogCapture log;
    // The slash and the colon are the two characters replaced. The cleaned name, not the one
    // typed, is then used for the file, the list, the stored parameters and the report.
    EXPECT_TRUE(e.vi.savePreset("a/b:c", "Presets", false));
    EXPECT_TRUE(log.contains("Changed 2 characters to '_': a_b_c"));
    EXPECT_EQ(tmp.read(preset("a_b_c.kpr")), e.vi.stateText);
    // The content is written under a temporary name first; after a good save that file must be
    // gone.
    EXPECT_FALSE(exists(preset("a_b_c.kpr.tmp")));
    EXPECT_STREQ(e.vi.getPresetName(nullptr), "a_b_c");
    EXPECT_STREQ(e.vi.getPresetSuffix(nullptr), "kpr");
    EXPECT_EQ(e.vi.presetNames, std::vector<std::string>{"a_b_c"});
    EXPECT_EQ(e.vi.textOf("PCore", "PFile"), "a_b_c.kpr");
    EXPECT_EQ(e.vi.textOf("PCore", "PFold"), "Local");
    // The new file is in the list at once, without the list being added again.
    ASSERT_NE(e.vi.doesPresetExist("a_b_c", "kpr", nullptr), nullptr);
}

TEST_F(PresetFolders, BackupTakesTheFirstFreeNumberAndTheAnswerDecides) {
    // With bak0 and bak1 taken, the next backup has to be bak2.
    writePreset("Pad.kpr", "old");
    writePreset("Pad.kpr.bak0", "older");
    writePreset("Pad.kpr.bak1", "oldest");
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    e.vi.stateText = "new";

    e.viewMan.presetExistsAnswer = 0; // cancel
    // A cancelled save returns false, leaves the file alone and reports no preset name.
    EXPECT_FALSE(e.vi.savePreset("Pad", nullptr, false));
    EXPECT_EQ(tmp.read(preset("Pad.kpr")), "old");
    EXPECT_TRUE(e.vi.presetNames.empty());

    e.viewMan.presetExistsAnswer = 1; // back up and save
    // The old content moves to the free number and the earlier backups keep theirs.
    EXPECT_TRUE(e.vi.savePreset("Pad", nullptr, false));
    EXPECT_EQ(tmp.read(preset("Pad.kpr.bak2")), "old");
    EXPECT_EQ(tmp.read(preset("Pad.kpr.bak0")), "older");
    EXPECT_EQ(tmp.read(preset("Pad.kpr")), "new");

    e.vi.stateText = "newer";
    e.viewMan.presetExistsAnswer = 2; // overwrite
    // Overwriting makes no backup, so the next number, bak3, stays free.
    EXPECT_TRUE(e.vi.savePreset("Pad", nullptr, false));
    EXPECT_EQ(tmp.read(preset("Pad.kpr")), "newer");
    EXPECT_FALSE(exists(preset("Pad.kpr.bak3")));

    e.vi.stateText = "unasked";
    // The answer is set to cancel on purpose: the save can only succeed if the last argument
    // suppressed the question.
    e.viewMan.presetExistsAnswer = 0;
    EXPECT_TRUE(e.vi.savePreset("Pad", nullptr, true)); // no question asked
    EXPECT_EQ(tmp.read(preset("Pad.kpr")), "unasked");
}

TEST_F(PresetFolders, AFailedSaveLeavesTheOldFileAndReportsNothing) {
    // One file for each way to fail. They are compared with their first content at the end, after
    // all four attempts.
    writePreset("Pad.kpr", "old");
    writePreset("Tone.repatch", "device");
    writePreset("Held.kpr", "held");
    // Takes bak0 to bak999, the whole range of backup numbers, so the search for a free one has to
    // give up and not overwrite a backup.
    for (int n = 0; n < 1000; ++n)
        writePreset("Held.kpr.bak" + std::to_string(n), "b");
    tmp.makeFolder(preset("Locked.kpr.tmp")); // the temporary file can't be made
    writePreset("Locked.kpr", "locked");
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    LogCapture log;

    // An empty state counts as nothing to save. The check comes before the file is touched,
    // otherwise "Pad" would be left empty.
    e.vi.stateText = ""; // no content
    EXPECT_FALSE(e.vi.savePreset("Pad", nullptr, true));
    EXPECT_TRUE(log.contains("don't save anything for kpr"));

    e.vi.stateText = "new";
    e.viewMan.presetExistsAnswer = 1; // every backup name is taken
    EXPECT_FALSE(e.vi.savePreset("Held", nullptr, false));
    EXPECT_TRUE(log.contains("no free backup name"));

    // The name is asked for without a question, so the failure comes from the folder that stands
    // where the temporary file should go.
    EXPECT_FALSE(e.vi.savePreset("Locked", nullptr, true));
    EXPECT_TRUE(log.contains("No permission to save in preset directory"));

    // Comes last because the format stays set for the saves after it.
    e.vi.setPresetFormat(45); // the device patch: this plug-in has no "Trem1"
    EXPECT_FALSE(e.vi.savePreset("Tone", nullptr, true));
    EXPECT_TRUE(log.contains("can't find Trem1:TBase"));
    EXPECT_TRUE(log.contains("don't save anything for repatch"));

    EXPECT_EQ(tmp.read(preset("Pad.kpr")), "old");
    EXPECT_EQ(tmp.read(preset("Tone.repatch")), "device");
    EXPECT_EQ(tmp.read(preset("Held.kpr")), "held");
    EXPECT_EQ(tmp.read(preset("Locked.kpr")), "locked");
    EXPECT_TRUE(e.vi.presetNames.empty());
    // "..." is the name while no preset has been loaded or saved; a failed save must not replace
    // it.
    EXPECT_STREQ(e.vi.getPresetName(nullptr), "...");
}

TEST_F(PresetFolders, ATuningListSavesNothingAndProgramFormatsUseTheBackEndsData) {
    tmp.write(std::string(kTunings) + "Mine.tun", "; mine\n");
    tmp.makeFolder(preset(""));
    Editor &e = open();
    const ParamInfo *tuning = e.vi.getParameterInfo(e.vi.idOf("Osc1", "Tuning"));
    // A tuning list is made for a parameter. The name it returns identifies the list in later
    // calls.
    const std::string type = e.vi.addTuningPresetList(tuning);
    LogCapture log;
    EXPECT_FALSE(e.vi.savePreset("Mine", type.c_str(), true));
    // Tuning files are only read, so even a save that asks no question leaves the user's file as
    // it was.
    EXPECT_TRUE(log.contains("don't save anything for tun"));
    EXPECT_EQ(tmp.read(std::string(kTunings) + "Mine.tun"), "; mine\n");

    e.vi.addModulePresetList("Presets", 1);
    // The content now comes from the fake's program data instead of its state text, but the suffix
    // is still kpr.
    e.vi.setPresetFormat(0); // program data under the native suffix
    e.vi.fxpData = "program";
    EXPECT_TRUE(e.vi.savePreset("Prog", "Presets", true));
    EXPECT_EQ(tmp.read(preset("Prog.kpr")), "program");
}

// ---- Stepping ----------------------------------------------------------------------------------

TEST_F(PresetFolders, SteppingCrossesFoldersSkipsEmptyOnesAndJunkAndWraps) {
    // Each file holds its own name, so the loaded data tells which file was taken. The folders are
    // visited in the order Local, A, B, C, D.
    writePreset("p1.kpr", "p1");
    writePreset("p2.kpr", "p2");
    writePreset("A/a1.kpr", "a1");
    tmp.makeFolder(preset("B"));
    tmp.makeFolder(preset("C"));
    writePreset("D/d1.kpr", "d1");
    writePreset("D/d2.kpr", "d2");
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    ModulePresetList *list = e.vi.getModulePresetList(nullptr);
    // Tagged in the list only; the file on disk isn't changed.
    list->tagPreset(e.vi.doesPresetExist("p1", "kpr", nullptr), "Junk", true);
    PresetFolder *folderA = list->presetFolders->findByPath("Local/A");
    ASSERT_NE(folderA, nullptr);
    // Folder and name are set by hand, because stepping starts from the current item of the
    // current folder.
    e.vi.setCurrentPresetFolder(folderA, nullptr);
    e.vi.setPresetName("a1", "kpr", nullptr);

    auto step = [&](bool inForward) {
        // Cleared before each step, so exactly one load has to come from it. Two loads would give
        // "nothing" just as none would.
        e.vi.loads.clear();
        inForward ? e.vi.nextPreset(nullptr) : e.vi.previousPreset(nullptr);
        return e.vi.loads.size() == 1 ? e.vi.loads[0].data : std::string("nothing");
    };
    EXPECT_EQ(step(true), "d1"); // B and C hold nothing
    EXPECT_EQ(AM_View_Interface::formatPresetFolderPath(list->myCurrentFolder), "Local/D");
    EXPECT_EQ(step(true), "d2");
    EXPECT_EQ(step(true), "p2"); // wraps to the first folder, past the junk preset
    EXPECT_STREQ(e.vi.getPresetName(nullptr), "p2");
    EXPECT_EQ(e.vi.textOf("PCore", "PFile"), "p2.kpr");
    EXPECT_EQ(step(false), "d2"); // back across the wrap to the last item of the last folder
    EXPECT_EQ(step(false), "d1");
    EXPECT_EQ(step(false), "a1");
    // Going back enters a folder at its last item. In Local that is p2, so the junk preset isn't
    // reached here.
    EXPECT_EQ(step(false), "p2");

    // From here on p1 counts as an ordinary item. It is then also the first of the first folder,
    // which is why a step forward from d2 now gives p1 where it gave p2 before.
    JunkShown junk(e.viewMan);
    EXPECT_EQ(step(false), "p1");
    EXPECT_EQ(step(false), "d2");
    EXPECT_EQ(step(true), "p1");
}

TEST_F(PresetFolders, SteppingWithoutACurrentPresetTakesTheFirstOneFound) {
    tmp.makeFolder(preset("A"));
    writePreset("B/b1.kpr", "b1");
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    e.vi.nextPreset(nullptr); // "..." names no item; Local and A are empty
    ASSERT_EQ(e.vi.loads.size(), 1u);
    EXPECT_EQ(e.vi.loads[0].data, "b1");
    // An empty module name means that the preset went to the whole patch, not to one module.
    EXPECT_EQ(e.vi.loads[0].module, "");
}

TEST_F(PresetFolders, SteppingThroughEmptyFoldersChangesNothing) {
    tmp.makeFolder(preset("A"));
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    // The search must end after one round although no folder offers an item. If it only stopped on
    // a hit, this would not return.
    e.vi.nextPreset(nullptr);
    e.vi.previousPreset(nullptr);
    EXPECT_TRUE(e.vi.loads.empty());
    EXPECT_STREQ(e.vi.getPresetName(nullptr), "...");
    // The folder is compared by address with the root: searching through the others must not leave
    // one of them current.
    EXPECT_EQ(e.vi.getCurrentPresetFolder(nullptr), e.vi.getPresetFolders(nullptr));
}

// ---- Loading program files ---------------------------------------------------------------------

TEST_F(PresetFolders, ProgramFilesLoadTheirCheckedChunkOnly) {
    const std::string text = "#AM=Kestrel2\n#cm=Osc1\nVol=20\n";
    // Each container is tried whole and then damaged in one place. 59 bytes are one short of the
    // fxp header, 175 one short of wrapper and bank header. An oversized chunk claims one byte
    // more than the file has. 0xFFFFFFF0 plus the 60 header bytes would wrap to 44 in 32 bits and
    // seem to fit. The truncated list ends 2 bytes into its only entry. Bytes after a complete
    // chunk are ignored, and an empty chunk is refused.
    const struct {
        const char *file;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"plain.kpr", text, true},
        {"program.fxp", fxProgram(text), true},
        {"trailing.fxp", fxProgram(text) + "junk after the chunk", true},
        {"short.fxp", fxProgram(text).substr(0, 59), false},
        {"header only.fxp", fxProgram(""), false},
        {"wrong magic.fxp", fxProgram(text, "CcnX"), false},
        {"oversized chunk.fxp", fxProgram(text, "CcnK", int64_t(text.size()) + 1), false},
        {"huge chunk.fxp", fxProgram(text, "CcnK", 0xFFFFFFF0), false},
        {"own state.vstpreset", vstPreset({{"Comp", ownState(text)}}), true},
        {"wrapped.vstpreset", vstPreset({{"Cont", "ctrl"}, {"Comp", wrappedState(text)}}), true},
        {"no component.vstpreset", vstPreset({{"Cont", ownState(text)}}), false},
        {"truncated list.vstpreset",
         vstPreset({{"Comp", ownState(text)}}).substr(0, 48 + 4 + text.size() + 10), false},
        {"tiny state.vstpreset", vstPreset({{"Comp", "abc"}}), false},
        {"short wrapper.vstpreset", vstPreset({{"Comp", wrappedState(text).substr(0, 175)}}), false},
        {"wrapper without bank.vstpreset", vstPreset({{"Comp", wrappedState(text, "FxCk")}}), false},
        {"not a preset.vstpreset", std::string(64, 'x'), false},
        {"audio unit.aupreset", text, false},
    };
    for (const auto &test : cases)
        writePreset(test.file, test.bytes);
    // A list entry that points past the end of the file.
    std::string outside = vstPreset({{"Comp", ownState(text)}});
    // The file ends with the 64-bit size of its only chunk, lowest byte first, so this sets the
    // highest byte. The size is then enormous but still positive as a signed number, so a test for
    // negative values alone wouldn't catch it.
    outside[outside.size() - 1] = 0x7F;
    writePreset("chunk outside.vstpreset", outside);

    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    LogCapture log;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.file);
        std::string name = test.file;
        // The list keeps name and suffix apart, so the file name is split at its last dot.
        const size_t dot = name.rfind('.');
        PresetListItem *item =
            e.vi.doesPresetExist(name.substr(0, dot).c_str(), name.c_str() + dot + 1, nullptr);
        ASSERT_NE(item, nullptr);
        e.vi.loads.clear();
        // Gives the name a known value, so that a refused file that changed it anyway would show.
        e.vi.setPresetName("before", "kpr", nullptr);
        EXPECT_EQ(e.vi.loadPreset(item, nullptr), test.loads);
        if (test.loads) {
            ASSERT_EQ(e.vi.loads.size(), 1u);
            // The same text is expected from each kind of file, so headers, length words and
            // trailing bytes must have been stripped before the load.
            EXPECT_EQ(e.vi.loads[0].data, text);
            EXPECT_STREQ(e.vi.getPresetName(nullptr), name.substr(0, dot).c_str());
        } else {
            EXPECT_TRUE(e.vi.loads.empty());
            EXPECT_STREQ(e.vi.getPresetName(nullptr), "before");
        }
    }
    EXPECT_TRUE(log.contains("loading failed obviously."));
    EXPECT_TRUE(log.contains("loading Steinberg::Vst::kControllerState..."));
    PresetListItem *outsideItem = e.vi.doesPresetExist("chunk outside", "vstpreset", nullptr);
    ASSERT_NE(outsideItem, nullptr);
    EXPECT_FALSE(e.vi.loadPreset(outsideItem, nullptr));
}

// A preset pack may name a file with backslashes: the name is one name, never a way out of its
// folder ("..\\..\\outside.kpr" read as a path would be the file two folders up).
TEST_F(PresetFolders, ANameWithBackslashesLoadsItsOwnFileNeverTheOneItSpells) {
    // The test relies on a file system where a backslash is an ordinary character, so this is one
    // file in the preset folder.
    const std::string name = "..\\..\\outside";
    writePreset(name + ".kpr", "#AM=Kestrel2\ninside\n");
    // The decoy lies where the name would lead if read as a path: two folders above
    // Presets/Kestrel2.
    tmp.write("ProgramFiles/t-ka/outside.kpr", "#AM=Kestrel2\noutside\n");
    Editor &e = open();
    e.vi.addModulePresetList("Presets", 0);
    PresetListItem *item = e.vi.getFirstPresetItem(nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->myNext, nullptr) << "one file, one item";
    // The name in the list is kept in a converted form; converting it back must give exactly the
    // name on disk, or the file couldn't be opened.
    EXPECT_EQ(AM_Platform::toSystemPath(item->myName), name);
    EXPECT_TRUE(e.vi.loadPreset(item, nullptr));
    ASSERT_EQ(e.vi.loads.size(), 1u);
    EXPECT_EQ(e.vi.loads[0].data, "#AM=Kestrel2\ninside\n");
}

// ---- Tunings -----------------------------------------------------------------------------------

TEST_F(PresetFolders, ATuningGoesToTheDataBlockAfterTheParameter) {
    const std::string source = std::string(KESTREL_TEST_DATA_DIR) + "/tunings/just-intonation-c.tun";
    fs::create_directories(tmp.file(kTunings));
    // Copied into the tuning folder, because lists show only what lies there.
    fs::copy_file(source, tmp.file(std::string(kTunings) + "just.tun"));
    Editor &e = open();
    // The list is named after the parameter's label, so each tuning parameter has its own.
    const char *osc = e.vi.addTuningPresetList(e.vi.getParameterInfo(e.vi.idOf("Osc1", "Tuning")));
    EXPECT_STREQ(osc, "Osc1 Tuning");
    const std::string type = osc;
    PresetListItem *item = e.vi.doesPresetExist("just", "tun", type.c_str());
    ASSERT_NE(item, nullptr);
    LogCapture log;
    EXPECT_TRUE(e.vi.loadPreset(item, type.c_str()));
    EXPECT_TRUE(log.contains("tuning successfully set!"));

    // 5-limit just intonation on C: note 60 + k sounds at 60 + 12 log2(ratio of step k).
    const double ratios[12] = {1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                               45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
    // The notes don't go to the parameter the list was made for but to the block in the next row.
    const std::vector<char> &block = e.vi.blockOf(e.vi.idOf("Osc1", "TuneTab"));
    ASSERT_GE(block.size(), 512u);
    for (int k = 0; k < 12; ++k) {
        float note;
        // The block is an array of char, so the float is copied out by bytes instead of being read
        // through a cast pointer. The index is the key number, key 60 being the C.
        std::memcpy(&note, block.data() + (60 + k) * sizeof(float), sizeof note);
        // Step 7 has the ratio 3/2, so key 67 must hold 60 + 12 log2(1.5) = 67.01955.
        EXPECT_NEAR(note, 60 + 12 * std::log2(ratios[k]), 0.001) << "step " << k;
    }
    EXPECT_STREQ(e.vi.getPresetName(type.c_str()), "just");

    // A float after the parameter is no tuning target.
    const std::string env = e.vi.addTuningPresetList(e.vi.getParameterInfo(e.vi.idOf("Env1", "Tuning")));
    const int after = e.vi.idOf("Env1", "After");
    // Forgets the calls made so far, so that the check below sees only what the refused load does.
    e.vi.setCalls.clear();
    EXPECT_FALSE(e.vi.loadPreset(e.vi.doesPresetExist("just", "tun", env.c_str()), env.c_str()));
    EXPECT_TRUE(log.contains("takes no 128 notes"));
    EXPECT_EQ(e.vi.valueOf(after), 0.0f);
    EXPECT_TRUE(e.vi.setCalls.empty());
    // A null parameter yields a fixed text instead of a list.
    EXPECT_STREQ(e.vi.addTuningPresetList(nullptr), "not applicable");
}

// ---- Through the engine ------------------------------------------------------------------------

TEST_F(PresetFolders, AModulePresetCarriesTheModuleFromOneInstanceToAnother) {
    // The table is shared by the instances of the process, so it is emptied before the test and
    // again once both instances are gone; the inner block ends them first.
    AM_SharedPluginData::clearTable();
    tmp.makeFolder("ProgramFiles/t-ka/Kestrel2/Modules");
    {
        testproduct::TestProductAudioMan first, second;
        first.init();
        second.init();
        // The views refer to the products and are declared after them, so they are destroyed
        // before them.
        ProductViewInterface firstView(first), secondView(second);
        HeadlessViewMan firstMan(&firstView), secondMan(&secondView);
        firstView.setViewMan(&firstMan);
        secondView.setViewMan(&secondMan);

        // Three values are changed in the first instance only, so the second can get them from
        // nowhere but the file.
        first.setParameter(first.indexOf("Tone", "Level"), 12.5f, false);
        first.setParameter(first.indexOf("Tone", "Wave"), 1.0f, false);
        first.setParameter(first.indexOf("Tone", "Octave"), -2.0f, false);
        firstView.addModulePresetList("Tone", 2);
        ASSERT_TRUE(firstView.savePreset("Low square", "Tone", true));
        EXPECT_TRUE(exists("ProgramFiles/t-ka/Kestrel2/Modules/Tone/Low square.kpr"));

        // Added after the save, so that the reading of the folder finds the new file.
        secondView.addModulePresetList("Tone", 2);
        PresetListItem *item = secondView.doesPresetExist("Low square", "kpr", "Tone");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(secondView.loadPreset(item, "Tone"));

        int size = 0;
        // Copied into a string at once, so the comparison doesn't depend on how long the returned
        // buffer stays valid.
        const std::string firstState = first.getState(&size, nullptr);
        const std::string secondState = second.getState(&size, nullptr);
        // Comparing whole states also catches a load that changes something outside the module.
        // The level is checked on its own as well, since two equal states alone would not show
        // that the value arrived.
        EXPECT_EQ(secondState, firstState);
        EXPECT_FLOAT_EQ(second.getParameter(second.indexOf("Tone", "Level"), false), 12.5f);
    }
    AM_SharedPluginData::clearTable();
}

// ---- Device patch export -----------------------------------------------------------------------

TEST_F(PresetFolders, TheDevicePatchMapsTheTremoloParametersToDeviceProperties) {
    std::vector<FakeViewInterface::Row> rows = presetRows();
    // The rows store pointers into these strings. The vector is therefore filled completely before
    // the first c_str() is taken, as growing it would move the strings, and it is static so that
    // it outlives the rows. Clearing it keeps a repeated run from doubling the keys.
    static std::vector<std::string> keys;
    keys.clear();
    for (int g = 1; g <= 11; ++g)
        for (int s = 1; s <= 16; ++s)
            keys.push_back("G" + std::to_string(g) + "S" + std::to_string(s));
    rows.push_back({"Trem1", "TBase", "Time Base", k_int, 1, 8, 4, 0});
    rows.push_back({"Trem1", "Vol", "Volume", k_float, 0, 200, 50, 0});
    rows.push_back({"Trem1", "Wave", "Wave", paramType(k_complex, k_layoutPlain), 0, 16, 0, 0});
    for (const char *key : {"TUnits", "Phase", "Stereo", "Sym", "Scale", "Vmod", "Del", "Filt", "Gen", "Stp"})
        rows.push_back({"Trem1", key, key, k_int, 0, 3, 2, 0});
    for (const std::string &key : keys)
        rows.push_back({"Trem1", key.c_str(), "Gate", k_float, 0, 1, 1, 0});
    // Built by hand because open() uses the common rows, which have no "Trem1".
    FakeViewInterface vi(rows);
    HeadlessViewMan viewMan(&vi);
    vi.setViewMan(&viewMan);

    int length = 0;
    // The document is handed over to the caller, who must release it with free. The length doesn't
    // count the terminator.
    char *document = static_cast<char *>(vi.exportDevicePatch(&length));
    ASSERT_NE(document, nullptr);
    const std::string text(document);
    std::free(document);
    EXPECT_EQ(length, static_cast<int>(text.size()));
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<JukeboxPatch version=\"1.0\" >\n\t<DeviceNameInEnglish>\n"
                         "\t\tTern T\n\t</DeviceNameInEnglish>\n",
                         0),
              0u);
    EXPECT_NE(text.find("\t\t\t<Value property=\"TimeBase\"  type=\"number\" >\n\t\t\t\t3\n\t\t\t</Value>\n"),
              std::string::npos); // 4 above a minimum of 1
    // Floats are written as their place in the range: 50 of 0 to 200 is 0.25.
    EXPECT_NE(text.find("<Value property=\"Vol\"  type=\"number\" >\n\t\t\t\t0.250000\n"), std::string::npos);
    EXPECT_NE(text.find("<Value property=\"Gate11Step16\"  type=\"number\" >\n\t\t\t\t1.000000\n"),
              std::string::npos);
    EXPECT_EQ(text.find("property=\"Wave\""), std::string::npos); // a data block writes nothing
    size_t values = 0;
    // The blank after the word keeps the closing tags out of the count. 188 is the time base, the
    // volume, the ten parameters of the loop and 11 x 16 = 176 gates.
    for (size_t at = text.find("<Value "); at != std::string::npos; at = text.find("<Value ", at + 1))
        ++values;
    EXPECT_EQ(values, 188u);
    const std::string end = "\t\t</Object>\n\t</Properties>\n</JukeboxPatch>";
    // Compares the last characters only, so nothing may follow the closing tag, not even a line
    // end.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    // Saved under its own suffix, outside the preset list.
    tmp.makeFolder(preset(""));
    vi.addModulePresetList("Presets", 0);
    vi.setPresetFormat(45);
    EXPECT_TRUE(vi.savePreset("Trem", nullptr, true));
    EXPECT_EQ(tmp.read(preset("Trem.repatch")), text);
    EXPECT_STREQ(vi.getPresetName(nullptr), "...");
    // The save is reported to the host by name although the current preset stays "...".
    EXPECT_EQ(vi.presetNames, std::vector<std::string>{"Trem"});
}

} // namespace viewinterfacepresetstest
