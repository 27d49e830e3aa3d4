/*
 * Runs the audio manager against real files in a temporary folder and checks what it reads at
 * start-up and what it writes back. The usual path is to write presets or settings files, build an
 * instance with its file system attached, call init, which reads them, and then look at the tone's
 * level, the published slots or the saved files. Instances of one plug-in id share a table that
 * outlives a single instance, so the fixture clears it wherever the next instance has to behave as
 * the first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiControllerMap.h"
#include "AudioModulesFrame/AM_SharedPluginData.h"
#include "AudioModulesFrame/CustomParamTable.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// Every native folder of the file system below one temporary folder.
class TempFactory : public AM_FilesystemFactory {
  public:
    // Keeps only a reference, so the folder must outlive the factory. The name passed to the
    // folder methods is ignored, which puts all instances of a test on the same three folders.
    explicit TempFactory(const TempFolder &inFolder) : myFolder(inFolder) {}
    AM_String getPatchesFolder(const char *) override {
        return AM_String(myFolder.makeFolder("patches").c_str());
    }
    AM_String getSupportFolder(const char *) override {
        return AM_String(myFolder.makeFolder("support").c_str());
    }
    AM_String getDataFolder(const char *) override { return AM_String(myFolder.makeFolder("data").c_str()); }

  private:
    const TempFolder &myFolder;
};

class SettingsInstance : public TestProductAudioMan {
  public:
    // The file system has to be attached before init, because init is what reads the presets and
    // settings; files a test wants picked up must be on disk by then.
    explicit SettingsInstance(TempFactory &inFactory) { createFilesystem(inFactory); }
};

class AudioManSettingsTest : public ::testing::Test {
  protected:
    // Cleared before and after each test, so neither a table left by another suite nor one left by
    // this test can turn a first instance into a later one.
    AudioManSettingsTest() { AM_SharedPluginData::clearTable(); }
    ~AudioManSettingsTest() override { AM_SharedPluginData::clearTable(); }

    // A preset text of the test product with the tone's level at inLevel.
    std::string presetWithLevel(float inLevel) {
        // The preset comes from a real instance's saved state, so these tests need no hand-written
        // preset text. The inner scope destroys that instance before the shared table is cleared.
        std::string preset;
        {
            SettingsInstance maker(myFactory);
            maker.init();
            // Set after init, so that preset files the test has already written cannot decide the
            // level that is saved.
            maker.setParameter(maker.indexOf("Tone", "Level"), inLevel, false);
            maker.stopProcessing();
            int size = 0;
            const char *text = maker.getState(&size, nullptr);
            // Copied while maker is still alive, since the text pointer comes from that instance;
            // the size is passed along rather than relying on a terminator.
            preset.assign(text, size_t(size));
        }
        AM_SharedPluginData::clearTable(); // the next instance is a first one again
        return preset;
    }

    float level(TestProductAudioMan &inMan) {
        return inMan.getParameter(inMan.indexOf("Tone", "Level"), false);
    }

    // Must stay declared before the factory, which binds a reference to it; members are built in
    // this order and destroyed in reverse.
    TempFolder myFolder;
    TempFactory myFactory{myFolder};
};

// The file lying directly in the programs folder makes up bank 0 and the subfolder becomes bank 1.
// The two levels, 10 and 90, differ from the default of 50, so each check shows which preset was
// applied, or that none was.
TEST_F(AudioManSettingsTest, FirstInstanceScansProgramsAndChangesProgramsPerBank) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/Bank/b.kpr", presetWithLevel(90.0f));
    SettingsInstance man(myFactory);
    man.init();
    EXPECT_FLOAT_EQ(level(man), 50.0f); // the scan put the sound back

    char name[64] = {};
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    // The reported name is bank, colon, program within the bank, then the file name.
    EXPECT_STREQ(name, "0:0 a.kpr");
    EXPECT_FLOAT_EQ(level(man), 10.0f);
    EXPECT_FLOAT_EQ(*man.getMidiActivityAddress(), 1.0f);

    man.setMidiBank(1); // what bank select does
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_STREQ(name, "1:0 b.kpr");
    EXPECT_FLOAT_EQ(level(man), 90.0f);
    // Bank 1 holds a single program, so index 1 is already past its end and the change is refused.
    EXPECT_FALSE(man.programChange(1, name, sizeof name));
}

TEST_F(AudioManSettingsTest, RescanLeavesTheStateTextUnchanged) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    SettingsInstance man(myFactory);
    man.init();
    // 77 is neither the default 50 nor the program's 10, so a scan that left either behind would
    // show up in the state text.
    man.setParameter(man.indexOf("Tone", "Level"), 77.0f, false);
    man.stopProcessing();
    int size = 0;
    const char *text = man.getState(&size, nullptr);
    const std::string before(text, size_t(size));
    man.scanMidiPrograms();
    text = man.getState(&size, nullptr);
    EXPECT_EQ(std::string(text, size_t(size)), before);
}

TEST_F(AudioManSettingsTest, PublishedFileReordersTheHostSlotsOncePerId) {
    // Remembers which parameter holds slot 0 without a file, to compare with slot 1 once the file
    // has put another parameter in front.
    int firstPublished = -1;
    {
        TestProductAudioMan plain; // without files: the default published order
        plain.init();
        firstPublished = plain.getInternalIDFromPublished(0);
    }
    AM_SharedPluginData::clearTable();
    myFolder.write("support/com.t-ka.Kestrel2.publicparams.txt", "0:Tone:Freq:\"Pitch\"\n");
    SettingsInstance first(myFactory);
    first.init();
    const int freq = first.indexOf("Tone", "Freq");
    const int level = first.indexOf("Tone", "Level");
    EXPECT_EQ(first.getInternalIDFromPublished(0), freq);
    // The file claims slot 0 for Freq, and the former first parameter moves down to slot 1 instead
    // of being lost.
    EXPECT_EQ(first.getInternalIDFromPublished(1), firstPublished);
    EXPECT_STREQ(first.getParameterInfo(0, true)->longName, "Pitch");
    // Parameters the file does not name keep their whole long names.
    EXPECT_STREQ(first.getParameterInfo(level, false)->longName, "Level");

    // A later instance of the id reuses the table; the file is not read again.
    myFolder.write("support/com.t-ka.Kestrel2.publicparams.txt", "0:Tone:Level:\"Other\"\n");
    SettingsInstance second(myFactory);
    second.init();
    // The same address, not just equal content: both instances use one table. That is why slot 0
    // is still Freq although the file now names Level.
    EXPECT_EQ(second.getPublishedTable(), first.getPublishedTable());
    EXPECT_EQ(second.getInternalIDFromPublished(0), freq);
}

TEST_F(AudioManSettingsTest, UserDefaultPresetOverridesTheBuiltInOne) {
    myFolder.write("patches/default.kpr", presetWithLevel(33.0f));
    SettingsInstance man(myFactory);
    man.init();
    EXPECT_FLOAT_EQ(level(man), 33.0f);
    EXPECT_FALSE(man.getParaMan()->getAcceptOptions());
}

TEST_F(AudioManSettingsTest, SaveSettingsWritesTheBankCacheWhole) {
    myFolder.write("patches/MIDI Programs/Pads/a.kpr", presetWithLevel(10.0f));
    // Stale content that has to vanish completely; the exact comparison below would catch any
    // remainder.
    myFolder.write("patches/MIDI Programs/Midi.Bank.Cache.txt", "previous");
    SettingsInstance man(myFactory);
    man.init();
    // Capturing begins after init, so the message found below belongs to the save.
    LogCapture log;
    man.saveSettings();
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
    // With no preset directly in the programs folder, the first subfolder takes number 0; the
    // figure in brackets is its count of programs.
    EXPECT_EQ(
        myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"),
        "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\nBank 0: Pads (1)\n");
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "patches/MIDI Programs/Midi.Bank.Cache.txt.tmp"));
}

TEST_F(AudioManSettingsTest, ProgramFileAppliesItsChunk) {
    const std::string chunk = presetWithLevel(64.0f);
    std::string bytes = "CcnK";
    // Appends a 32-bit number most significant byte first, as this file format requires: 52
    // becomes 00 00 00 34 in hex.
    auto put = [&](uint32_t inValue) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((inValue >> shift) & 0xFF);
    };
    // The size leaves out the first 8 bytes, the opening tag and the size itself. What follows
    // before the chunk is five 4-byte fields, 28 bytes of name and the 4-byte chunk length: 20 +
    // 28 + 4 = 52.
    put(uint32_t(52 + chunk.size()));
    bytes += "FPCh";
    put(1);
    put(0x51585432);
    put(1);
    put(0);
    bytes += std::string(28, '\0');
    put(uint32_t(chunk.size()));
    myFolder.write("patches/level.fxp", bytes + chunk);

    SettingsInstance man(myFactory);
    man.init();
    // The path is one of the instance's own file system, where /patches stands for the folder the
    // factory returned.
    EXPECT_TRUE(man.loadPresetFile(AM_FilePath("/patches/level.fxp")));
    EXPECT_FLOAT_EQ(level(man), 64.0f);
}

TEST_F(AudioManSettingsTest, WithoutAFileSystemTheInstanceStartsWithDefaults) {
    TestProductAudioMan man;
    // Has to exist before init, which is where the missing file system is reported.
    LogCapture log;
    man.init();
    EXPECT_TRUE(log.contains("no file system"));
    char name[64] = {};
    EXPECT_FALSE(man.programChange(0, name, sizeof name));
    // An explicit scan throws here, while init and a program change cope without files.
    EXPECT_THROW(man.scanMidiPrograms(), std::exception);
}

TEST_F(AudioManSettingsTest, BankSelectThenProgramChangeAppliesThatBanksProgram) {
    // This file occupies bank 0, which makes the subfolders banks 1 and 2. All three share a file
    // name, so only the level and the bank number tell them apart.
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/One/a.kpr", presetWithLevel(20.0f));
    myFolder.write("patches/MIDI Programs/Two/a.kpr", presetWithLevel(30.0f));
    SettingsInstance man(myFactory);
    man.init();
    man.processMidiController(0, 0, 2, 0); // bank select 2
    char name[64] = {};
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_STREQ(name, "2:0 a.kpr");
    EXPECT_FLOAT_EQ(level(man), 30.0f);
}

TEST_F(AudioManSettingsTest, LearnedAssignmentIsSavedWholeOffTheAudioThread) {
    SettingsInstance man(myFactory);
    man.init();
    man.setParameter(man.findParameter("PCore", "MidiL")->id, float(AM_MidiMode::kNormal), false);
    man.setParameter(man.findParameter("PCore", "MidiT")->id, float(AM_MidiType::kContinuous7bit), false);
    man.startMIDILearn(man.indexOf("Tone", "Level"));
    man.processMidiController(0, 7, 64, 0); // learning completes on the audio thread: no file yet
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "support/com.t-ka.Kestrel2.midiassign.txt"));

    LogCapture log;
    // True because the finished learning asked for a save; the file is written by this call and
    // not by the controller that completed the learning.
    EXPECT_TRUE(man.saveSettingsIfRequested());
    EXPECT_TRUE(log.contains("WRITING midiAssignFile"));
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
    const std::string map = myFolder.read("support/com.t-ka.Kestrel2.midiassign.txt");
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // header as a prefix. The size check after it demands that something follows the header.
    EXPECT_EQ(map.rfind("// Global MidiCC Map\n\n\n", 0), 0u);
    EXPECT_GT(map.size(), std::strlen("// Global MidiCC Map\n\n\n"));
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "support/com.t-ka.Kestrel2.midiassign.txt.tmp"));
}

} // namespace
