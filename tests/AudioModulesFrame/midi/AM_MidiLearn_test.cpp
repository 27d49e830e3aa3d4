/*
 * Runs a complete product instance through MIDI learning and checks the controller map, the
 * assignment file on disk and the calls that reach the host. A temporary folder stands in for the
 * user's folders, and the shared plugin table is emptied before and after each test. Within a test
 * that table outlives the instances, so dropping one and opening another acts like reopening the
 * plugin in a running process, while clearing the table in between forces the file to be read
 * again. A learn goes in steps: mode and type, then the parameter to learn, then a controller
 * message that creates the entry.
 */
#include "AudioModulesFrame/audioman/AM_AudioMan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// The per-user folders of the product inside a temporary folder.
class TempFolderFactory : public AM_FilesystemFactory {
  public:
    // Copies the path as text, so the factory keeps no reference to the folder object.
    explicit TempFolderFactory(const TempFolder &inFolder) : myRoot(inFolder.path().string()) {}
    AM_String getPatchesFolder(const char *) override { return AM_String((myRoot + "/patches").c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String((myRoot + "/support").c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String((myRoot + "/data").c_str()); }

  private:
    std::string myRoot;
};

// Lives outside the fixture because the callback is a plain function and open() gives it a null
// context. SetUp() empties it, or calls from an earlier test in the same process would be counted
// too.
std::vector<std::pair<int, int>> gHostCalls;
int32_t recordHostCall(int32_t inOpcode, int32_t inValue, void *) {
    gHostCalls.emplace_back(inOpcode, inValue);
    return 0;
}

// Relative to the temporary folder, for direct access from the tests; the plugin itself sees this
// file under its own root /support.
const char kMapFile[] = "support/com.t-ka.Kestrel2.midiassign.txt";

class AudioManMidi : public ::testing::Test {
  protected:
    void SetUp() override {
        AM_SharedPluginData::clearTable(); // as a fresh library load
        folder.makeFolder("support");
        folder.makeFolder("patches");
        folder.makeFolder("data");
        gHostCalls.clear();
    }
    // Runs before the fixture's members are destroyed, so the shared records go while the
    // temporary folder still exists.
    void TearDown() override { AM_SharedPluginData::clearTable(); }

    // The file system has to be there before init(), which otherwise skips the settings. The
    // callback comes last, so the recorded calls start after initialisation. The caller owns the
    // instance, and destroying the last one writes a save that is still pending.
    std::unique_ptr<TestProductAudioMan> open() {
        auto man = std::make_unique<TestProductAudioMan>();
        man->createFilesystem(factory);
        man->init();
        man->setHostCallback(&recordHostCall, nullptr);
        return man;
    }
    // The map hangs on the shared data, so with two instances open either one gives the same
    // count.
    static int count(AM_AudioMan &inMan) { return inMan.getSharedData()->midiMap->numControllers.load(); }
    static const MidiControllerEntry &entry(AM_AudioMan &inMan, int inIndex) {
        return inMan.getSharedData()->midiMap->controllers[inIndex];
    }
    // Comes before the controller message, because the new entry takes over the mode and type set
    // here.
    static void setLearn(AM_AudioMan &ioMan, int inMode, int inType) {
        ioMan.setParameter(ioMan.findParameter("PCore", "MidiL")->id, float(inMode), false);
        ioMan.setParameter(ioMan.findParameter("PCore", "MidiT")->id, float(inType), false);
    }
    bool mapFileExists() const { return std::filesystem::exists(folder.path() / kMapFile); }

    // Declared before the factory, whose initialiser already reads the folder's path; members are
    // built in the order of declaration.
    TempFolder folder;
    TempFolderFactory factory{folder};
};

TEST_F(AudioManMidi, TheMapFileIsReadOnceHoweverOftenThePluginIsReopened) {
    // The parameter is found by the key after the equals sign: the second entry resolves through
    // Noise:Level although its trailing remark says Noise:Noise Level.
    const std::string original = "// Global MidiCC Map\n\n\n"
                                 "Page1:Main, 0, 2, 0, 0\n"
                                 "1:7=Tone:Level, normal, 0, Continuous7bit, No //Tone:Level\n"
                                 "0:74=Noise:Level, fine, 0, Encoder64, No //Noise:Noise Level\n";
    folder.write(kMapFile, original);
    // The table isn't cleared between rounds, so the map still holds its two entries. Reading the
    // file again on each opening would give 4 in the second round and 6 in the third.
    for (int round = 0; round < 3; ++round) {
        auto man = open();
        ASSERT_EQ(count(*man), 2) << round;
        EXPECT_EQ(man->getSharedData()->midiMap->numPages.load(), 1) << round;
        EXPECT_EQ(entry(*man, 0).parameter, man->indexOf("Tone", "Level"));
        EXPECT_EQ(entry(*man, 1).parameter, man->indexOf("Noise", "Level"));
    }
    // Nothing was learned: closing wrote nothing back.
    EXPECT_EQ(folder.read(kMapFile), original);
}

TEST_F(AudioManMidi, LearnedAssignmentsAreSavedOffTheAudioThreadAndFoundAgain) {
    const std::string expected = "// Global MidiCC Map\n\n\n"
                                 "1:7=Tone:Level, normal, 0, Continuous7bit, No //Tone:Level\n";
    {
        auto man = open();
        const int level = man->indexOf("Tone", "Level");
        setLearn(*man, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit);
        man->startMIDILearn(level);
        // One message does two things: it binds controller 7 to the armed parameter and moves that
        // parameter by its value. Channel 0 here is written as 1 in the file.
        man->processMidiController(0, 7, 127, 0);
        ASSERT_EQ(count(*man), 1);
        // From 50 the lower 7 bits of the position are all set: 127 reaches the top.
        EXPECT_NEAR(man->getParameter(level, false), 100.0f, 1e-3f);
        EXPECT_FALSE(mapFileExists()); // not on the audio thread
        EXPECT_TRUE(man->getMidiLearn().getMidiMap().isSaveRequested());
    } // the last close saves
    ASSERT_TRUE(mapFileExists());
    EXPECT_EQ(folder.read(kMapFile), expected);

    auto again = open(); // the record kept its map: no second copy from the file
    EXPECT_EQ(count(*again), 1);
    // Closed first, so that no instance is open when the shared records are dropped.
    again.reset();
    AM_SharedPluginData::clearTable(); // the library unloaded: the file is read again
    auto fresh = open();
    ASSERT_EQ(count(*fresh), 1);
    EXPECT_EQ(entry(*fresh, 0).controller, 7);
    EXPECT_EQ(entry(*fresh, 0).channel, 1);
    EXPECT_EQ(entry(*fresh, 0).parameter, fresh->indexOf("Tone", "Level"));
}

TEST_F(AudioManMidi, AnInstanceThatIsNotAloneStillSavesWhatWasLearned) {
    auto first = open();
    auto second = open();
    EXPECT_EQ(second->getInstanceCount(), 2);
    setLearn(*second, AM_MidiMode::kFine, AM_MidiType::kEncoder64);
    second->startMIDILearn(second->indexOf("Noise", "Level"));
    // Channel 3 and controller 20 become the key 4:20 in the file.
    second->processMidiController(3, 20, 64, 0);
    ASSERT_EQ(count(*first), 1); // the edition shares one map
    second->stopProcessing();    // the host's thread suspends it: the request is served
    EXPECT_NE(folder.read(kMapFile).find("4:20=Noise:Level, fine, 0, Encoder64, No"), std::string::npos);
    // Asked through the other instance: the request belongs to the shared map, so once it is
    // served neither instance has a save left to do.
    EXPECT_FALSE(first->getMidiLearn().getMidiMap().isSaveRequested());
}

TEST_F(AudioManMidi, TheEditorsLearnCommandArmsAndForgets) {
    auto man = open();
    const int freq = man->indexOf("Tone", "Freq");
    const ParamInfo *command = man->findParameter("PCore", "MidiC");
    ASSERT_NE(command, nullptr);
    setLearn(*man, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit);
    // The command takes two 32-bit integers as raw bytes: the parameter index, then 1 to arm
    // learning or 0 to forget.
    const int32_t learn[2] = {freq, 1};
    man->setParameterValueComplex(command->id, learn, sizeof learn);
    EXPECT_EQ(man->getMidiLearn().getMidiMap().getLearnParameter(), freq);
    man->processMidiController(0, 21, 0, 0);
    // Armed a second time for the same parameter, which may hold several controllers: 21 and 22
    // are both kept, and the forget command below removes both at once.
    man->startMIDILearn(freq);
    man->processMidiController(0, 22, 0, 0);
    ASSERT_EQ(count(*man), 2);
    const int32_t forget[2] = {freq, 0};
    man->setParameterValueComplex(command->id, forget, sizeof forget);
    EXPECT_EQ(count(*man), 0);
    EXPECT_TRUE(mapFileExists()); // forgetting ran on the editor's thread and saved
    // An empty map is still written, as the bare heading; otherwise the forgotten entries would
    // come back with the next reading.
    EXPECT_EQ(folder.read(kMapFile), "// Global MidiCC Map\n\n\n");
}

TEST_F(AudioManMidi, SelectingAPageSetsThePageParameterAndTellsTheHost) {
    auto man = open();
    const int page = man->indexOf("PCore", "PAGE");
    man->selectPage(2);
    EXPECT_EQ(man->getCurrentPage(), 2);
    EXPECT_EQ(man->getParameter(page, false), 2.0f);
    ASSERT_EQ(gHostCalls.size(), 2u);
    EXPECT_EQ(gHostCalls[0], std::make_pair(1, page));
    EXPECT_EQ(gHostCalls[1], std::make_pair(0, 2));
    // No map file was read, so no page is defined; the page number can be selected all the same.
    EXPECT_EQ(man->findPage(2), nullptr);
}

TEST_F(AudioManMidi, BankSelectAndTheMapPathFollowTheInstance) {
    auto man = open();
    // Controller 0 is bank select in the MIDI standard, so its value goes to the instance's bank
    // without any learning.
    man->processMidiController(0, 0, 3, 0);
    EXPECT_EQ(man->getInstanceSettings().getMidiBank(), 3);
    EXPECT_STREQ(man->getMidiLearn().getMidiAssignPath().c_str('/'),
                 "/support/com.t-ka.Kestrel2.midiassign.txt");
}

TEST_F(AudioManMidi, WithoutAFileSystemNothingIsReadOrWritten) {
    auto man = std::make_unique<TestProductAudioMan>();
    man->init(); // no file system: the settings are skipped, not an assertion
    setLearn(*man, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit);
    man->startMIDILearn(man->indexOf("Tone", "Level"));
    man->processMidiController(0, 7, 1, 0);
    EXPECT_EQ(count(*man), 1);
    EXPECT_FALSE(man->getInstanceSettings().saveSettingsIfRequested());
    // Closing is the last chance to write, so the instance has to be gone before the disk is
    // checked.
    man.reset();
    EXPECT_FALSE(mapFileExists());
}

} // namespace
