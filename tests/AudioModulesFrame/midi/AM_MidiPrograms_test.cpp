/*
 * Checks how preset files become a list of MIDI programs, how a program change applies one of
 * them, and how program files, the bank cache and settings files are read or written. Most tests
 * put presets into a temporary folder, scan it through a fake host that records what was loaded
 * and applied, and then look at the resulting list. A scan works through the host's own state:
 * presets are loaded to take their snapshots, and the former state is loaded again at the end.
 * Program changes later use those snapshots and not the files. The last test swaps lists on one
 * thread while another applies programs from them.
 */
#include "AudioModulesFrame/midi/AM_MidiPrograms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "AM_Files/AM_SettingsFile.h"
#include "support/FakeSettingsHost.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Appends four bytes, highest first, whatever the byte order of the machine: 52 becomes 00 00 00
// 34 in hexadecimal.
void putBigEndian(std::string &ioBytes, uint32_t inValue) {
    for (int shift = 24; shift >= 0; shift -= 8)
        ioBytes += char((inValue >> shift) & 0xFF);
}

// A VST program file after the public fxProgram layout: big-endian header of 60 bytes, then the
// opaque chunk. inChunkSize overrides the size written in the header.
std::string fxProgram(const std::string &inChunk, const char *inChunkMagic = "CcnK",
                      const char *inFxMagic = "FPCh", int64_t inChunkSize = -1) {
    // Takes exactly four characters and no terminating zero, so the argument needs at least four.
    std::string bytes(inChunkMagic, 4);
    // 52 is the 60-byte header less the 8 bytes of the first magic and this field; "preset C"
    // gives 52 + 8 = 60. The value follows the real chunk even when inChunkSize claims another
    // size.
    putBigEndian(bytes, uint32_t(52 + inChunk.size())); // byteSize: everything after this field
    bytes.append(inFxMagic, 4);
    putBigEndian(bytes, 1);          // version
    putBigEndian(bytes, 0x51585432); // fxID 'QXT2'
    putBigEndian(bytes, 1);          // fxVersion
    putBigEndian(bytes, 0);          // numParams
    std::string name = "Init";
    // The name has a fixed width, padded with zeros. Seven fields of 4 bytes, 28 for the name and
    // 4 for the chunk size make the 60 checked below.
    name.resize(28, '\0');
    bytes += name;
    // A negative argument stands for the real size. The 64-bit type leaves 0 and 0xFFFFFFF0 free
    // as explicit wrong sizes.
    putBigEndian(bytes, uint32_t(inChunkSize >= 0 ? inChunkSize : int64_t(inChunk.size())));
    EXPECT_EQ(bytes.size(), 60u);
    return bytes + inChunk;
}

// The result points into inList, so the list must outlive it. Null means that the bank has no
// entry with that number.
const MidiProgramEntry *findProgram(const MidiProgramList &inList, int inBank, int inProgram) {
    for (const MidiProgramEntry &entry : inList)
        if (entry.bank == inBank && entry.program == inProgram)
            return &entry;
    return nullptr;
}

// The snapshot is bytes with no terminator, so it is copied by its range; the entry must have one.
std::string snapshotText(const MidiProgramEntry &inEntry) {
    return std::string(inEntry.snapshot->begin(), inEntry.snapshot->end());
}

class MidiProgramsTest : public ::testing::Test {
  protected:
    // A bare file name ends up in bank 0; a folder in front of it makes the file part of that
    // folder's bank.
    void writePreset(const std::string &inRelative, const std::string &inContent) {
        myFolder.write("patches/MIDI Programs/" + inRelative, inContent);
    }

    TempFolder myFolder;
    // Gets a pointer to the folder, which is declared first and therefore built before the host
    // and destroyed after it.
    FakeSettingsHost myHost{&myFolder};
    AM_MidiPrograms myPrograms;
    std::vector<AM_FilePath> myBankFolders;
};

TEST_F(MidiProgramsTest, ScanNumbersPresetFilesPerBankAndSkipsEverythingElse) {
    // Numbers go to files with a preset extension, in listing order. b.txt takes none, so c.fxp is
    // 0:1; y.fxp takes 1:1 although it can't be loaded, so z.kpr stays 1:2. Files directly in the
    // folder form bank 0, and its subfolders follow from 1.
    writePreset("a.kpr", "preset A");
    writePreset("b.txt", "not a preset");
    writePreset("c.fxp", fxProgram("preset C"));
    writePreset("Midi.Bank.Cache.txt", "old cache");
    writePreset("First/x.kpr", "preset X");
    writePreset("First/y.fxp", std::string(60, 'y')); // too short to hold a chunk: numbered, no entry
    writePreset("First/z.kpr", "preset Z");
    writePreset("First/Inner/deep.kpr", "not a bank of its own");
    writePreset("Second/p.kpr", "preset P");
    myHost.myState = "the sound before";

    myPrograms.scan(myHost, myBankFolders);
    const MidiProgramList list = myPrograms.getPrograms();

    struct Expected {
        int bank, program;
        const char *name, *snapshot;
    };
    const Expected expected[] = {
        {0, 0, "0:0 a.kpr", "preset A"}, {0, 1, "0:1 c.fxp", "preset C"}, {1, 0, "1:0 x.kpr", "preset X"},
        {1, 2, "1:2 z.kpr", "preset Z"}, {2, 0, "2:0 p.kpr", "preset P"},
    };
    // Needed beside the lookups below, which would not notice a surplus entry such as one for
    // deep.kpr.
    ASSERT_EQ(list.size(), std::size(expected));
    for (const Expected &want : expected) {
        SCOPED_TRACE(want.name);
        const MidiProgramEntry *entry = findProgram(list, want.bank, want.program);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, want.name);
        EXPECT_EQ(snapshotText(*entry), want.snapshot);
    }
    EXPECT_EQ(findProgram(list, 1, 1), nullptr);
    // These are a.kpr, b.txt, c.fxp, the old cache file, First and Second.
    EXPECT_EQ(myBankFolders.size(), 6u); // every entry of the folder, files included
    EXPECT_EQ(myHost.myState, "the sound before");
}

TEST_F(MidiProgramsTest, ScanLeavesTheStateTextAsItWas) {
    writePreset("a.kpr", "preset A");
    writePreset("Bank/b.kpr", "preset B");
    const std::string state = "#AM=Kestrel2\nVCO1 Tune=0.25\n";
    myHost.myState = state;
    int before = 0;
    // Copied by length at once, so the comparison doesn't depend on the returned pointer staying
    // valid through the scan.
    const std::string textBefore(myHost.getState(&before, nullptr), size_t(before));

    myPrograms.scan(myHost, myBankFolders);

    int after = 0;
    EXPECT_EQ(std::string(myHost.getState(&after, nullptr), size_t(after)), textBefore);
    // The former state comes back through an ordinary load, and it has to be the last one, after
    // the presets.
    EXPECT_EQ(myHost.myLoads.back(), state);
}

TEST_F(MidiProgramsTest, LonePresetIsAProgramButALoneBankCacheGivesNone) {
    writePreset("solo.kpr", "solo");
    myPrograms.scan(myHost, myBankFolders);
    MidiProgramList list = myPrograms.getPrograms();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "0:0 solo.kpr");

    // The second scan finds just the cache file, which is no preset. Its empty result replaces the
    // earlier list; solo.kpr must not linger as a program.
    std::filesystem::remove(myFolder.path() / "patches/MIDI Programs/solo.kpr");
    writePreset("Midi.Bank.Cache.txt", "cache");
    myPrograms.scan(myHost, myBankFolders);
    EXPECT_TRUE(myPrograms.getPrograms().empty());
}

TEST_F(MidiProgramsTest, MissingFolderGivesNoProgramsAndEveryChangeFails) {
    // Makes sure the folder is absent whatever the fixture created; remove_all accepts a path that
    // doesn't exist.
    std::filesystem::remove_all(myFolder.path() / "patches/MIDI Programs");
    myPrograms.scan(myHost, myBankFolders);
    char name[64] = "unchanged";
    EXPECT_FALSE(myPrograms.programChange(myHost, 0, 0, name, sizeof name));
    EXPECT_TRUE(myBankFolders.empty());
    EXPECT_STREQ(name, "unchanged");
}

TEST_F(MidiProgramsTest, ProgramChangeAppliesTheProgramOfTheSelectedBank) {
    writePreset("a.kpr", "bank 0 program 0");
    writePreset("One/a.kpr", "bank 1 program 0");
    writePreset("Two/a.kpr", "bank 2 program 0");
    writePreset("Two/b.kpr", "bank 2 program 1");
    myPrograms.scan(myHost, myBankFolders);
    // Emptied after the scan, so that the count further down covers the program changes alone.
    myHost.myApplied.clear();

    char name[64] = {};
    ASSERT_TRUE(myPrograms.programChange(myHost, 2, 0, name, sizeof name));
    EXPECT_STREQ(name, "2:0 a.kpr");
    EXPECT_EQ(myHost.myState, "bank 2 program 0");
    ASSERT_TRUE(myPrograms.programChange(myHost, 0, 0, name, sizeof name));
    EXPECT_EQ(myHost.myState, "bank 0 program 0");

    // A number the bank does not have changes nothing.
    std::strcpy(name, "kept");
    // Bank 1 has program 0 only, and bank 3 lies past the last folder: one call fails on the
    // program number, the other on the bank.
    EXPECT_FALSE(myPrograms.programChange(myHost, 1, 1, name, sizeof name));
    EXPECT_FALSE(myPrograms.programChange(myHost, 3, 0, name, sizeof name));
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(myHost.myApplied.size(), 2u);
    // Running changes are counted, and the failed ones have to give their count back as well,
    // because a replaced list is kept while a change may still read it.
    EXPECT_EQ(myPrograms.getBusyCount(), 0);

    // The name is cut to the caller's buffer.
    char shortName[4] = {};
    // Four bytes hold three characters and the terminator, so "2:1 b.kpr" becomes "2:1"; the
    // change itself still succeeds.
    ASSERT_TRUE(myPrograms.programChange(myHost, 2, 1, shortName, sizeof shortName));
    EXPECT_STREQ(shortName, "2:1");
}

TEST_F(MidiProgramsTest, PresetThatFailsToLoadKeepsItsNumberButGetsNoEntry) {
    writePreset("a.fxp", fxProgram("chunk", "CcnK", "FxCk"));
    writePreset("b.kpr", "preset B");
    // A snapshot taken in spite of the failed load would store this text as program 0. The list
    // must instead start with b.kpr, still under number 1.
    myHost.myState = "previous sound";
    myPrograms.scan(myHost, myBankFolders);
    const MidiProgramList list = myPrograms.getPrograms();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].program, 1);
    EXPECT_EQ(snapshotText(list[0]), "preset B");
}

TEST_F(MidiProgramsTest, ProgramFilesAreCheckedBeforeAnythingIsApplied) {
    // 28 bytes long, so a complete program file made from it has 88.
    const std::string chunk = "#AM=Kestrel2\nVCO1 Tune=0.25\n";
    struct Case {
        const char *label;
        std::string bytes;
        bool applied;
        AM_FxpCheck check;
    };
    // The shortest file accepted has 61 bytes, header plus one byte of chunk. Bytes after the
    // chunk are allowed, but the size in the header must be above 0 and fit the rest: here 28
    // passes and 29 fails. The huge size would be -16 as a signed 32-bit number, and adding the 60
    // header bytes in 32 bits would wrap to 44, which looks as if it fitted into the file.
    const Case cases[] = {
        {"chunk program", fxProgram(chunk), true, AM_FxpCheck::kChunk},
        {"chunk smaller than the rest", fxProgram(chunk) + "trailing", true, AM_FxpCheck::kChunk},
        {"header only", fxProgram(""), false, AM_FxpCheck::kTooShort},
        {"59 bytes", fxProgram(chunk).substr(0, 59), false, AM_FxpCheck::kTooShort},
        {"not an fx file", fxProgram(chunk, "CcnX"), false, AM_FxpCheck::kNotFxFile},
        {"parameter list", fxProgram(chunk, "CcnK", "FxCk"), false, AM_FxpCheck::kNotChunk},
        {"bank file", fxProgram(chunk, "CcnK", "FBCh"), false, AM_FxpCheck::kNotChunk},
        {"chunk beyond the end", fxProgram(chunk, "CcnK", "FPCh", int64_t(chunk.size()) + 1), false,
         AM_FxpCheck::kBadChunkSize},
        {"huge chunk size", fxProgram(chunk, "CcnK", "FPCh", 0xFFFFFFF0), false, AM_FxpCheck::kBadChunkSize},
        {"empty chunk", fxProgram(chunk, "CcnK", "FPCh", 0), false, AM_FxpCheck::kBadChunkSize},
        {"renamed text preset", std::string(100, 'x'), false, AM_FxpCheck::kNotFxFile},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        int32_t chunkSize = -1;
        // The same bytes are tested twice: in memory for the exact reason, then as a file for the
        // effect on the host.
        EXPECT_EQ(checkFxProgram(test.bytes.data(), int64_t(test.bytes.size()), chunkSize), test.check);
        myFolder.write("patches/program.fxp", test.bytes);
        // Emptied per case, or a load from an earlier case would hide a missing or an unwanted
        // one.
        myHost.myLoads.clear();
        EXPECT_EQ(AM_MidiPrograms::loadPresetFile(myHost, AM_FilePath("/patches/program.fxp")), test.applied);
        if (test.applied) {
            ASSERT_EQ(myHost.myLoads.size(), 1u);
            EXPECT_EQ(myHost.myLoads[0], chunk); // without the header, only the chunk
        } else {
            EXPECT_TRUE(myHost.myLoads.empty());
        }
    }
}

TEST_F(MidiProgramsTest, PresetFilesLoadByExactExtension) {
    struct Case {
        const char *name;
        bool applied;
    };
    const Case cases[] = {
        {"p.kpr", true}, {"p.KPR", false}, {"p.txt", false}, {"p", false}, {"missing.kpr", false}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // This file has the right extension but is not created, so it shows that a preset that
        // can't be opened returns false and loads nothing.
        if (std::string(test.name) != "missing.kpr")
            myFolder.write(std::string("patches/") + test.name, "text");
        myHost.myLoads.clear();
        EXPECT_EQ(AM_MidiPrograms::loadPresetFile(myHost, AM_FilePath("/patches") / AM_FilePath(test.name)),
                  test.applied);
        EXPECT_EQ(myHost.myLoads.size(), test.applied ? 1u : 0u);
    }
}

TEST_F(MidiProgramsTest, BankCacheListsEveryBankFolderWithItsEntryCount) {
    writePreset("a.kpr", "A");
    writePreset("Pads/1.kpr", "1");
    writePreset("Pads/2.kpr", "2");
    writePreset("Pads/notes.txt", "n");
    writePreset("Leads/1.kpr", "1");
    // A folder without files is still a bank and is listed with a count of 0.
    myFolder.makeFolder("patches/MIDI Programs/Empty");
    myPrograms.scan(myHost, myBankFolders);

    // Has to exist before the save, whose message is looked for afterwards.
    LogCapture log;
    // Works from the folder list that the scan filled. The list also holds a.kpr, but the cache
    // names folders only.
    ASSERT_TRUE(AM_MidiPrograms::saveMidiBankCache(*myHost.getFilesystem(), myBankFolders));
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
    // Listing order: names compared without case, so Empty, Leads, Pads.
    EXPECT_EQ(myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"),
              "// Cache file that speeds up loading of MIDI Banks\n\n\n"
              "#Banks: up to date\n"
              "Bank 0: Empty (0)\n"
              "Bank 1: Leads (1)\n"
              "Bank 2: Pads (3)\n");
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "patches/MIDI Programs/Midi.Bank.Cache.txt.tmp"));
}

TEST_F(MidiProgramsTest, SettingsFileIsWrittenWholeOrNotAtAll) {
    writePreset("Midi.Bank.Cache.txt", "the previous cache");
    AM_Filesystem &filesystem = *myHost.getFilesystem();
    const AM_FilePath path(AM_MidiPrograms::kBankCache);

    // A writer that gives up half-way leaves the previous file.
    EXPECT_FALSE(AM_SettingsFile::writeWhole(filesystem, path, [](AM_VirtualFile &ioFile) {
        ioFile.write("half", 4);
        return false;
    }));
    EXPECT_EQ(myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"), "the previous cache");

    // A writer that throws leaves it too.
    EXPECT_THROW(AM_SettingsFile::writeWhole(
                     filesystem, path, [](AM_VirtualFile &) -> bool { throw std::runtime_error("crash"); }),
                 std::runtime_error);
    EXPECT_EQ(myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"), "the previous cache");

    // A folder that is missing can't take the file, and nothing else changes.
    EXPECT_FALSE(AM_SettingsFile::writeWhole(filesystem, AM_FilePath("/patches/nowhere/file.txt"),
                                             [](AM_VirtualFile &) { return true; }));

    // The writer compares the number of bytes written with 3, so a short write would count as a
    // failure and keep the previous file.
    EXPECT_TRUE(AM_SettingsFile::writeWhole(
        filesystem, path, [](AM_VirtualFile &ioFile) { return ioFile.write("new", 3) == 3; }));
    EXPECT_EQ(myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"), "new");
}

TEST(MidiProgramsNoFilesystem, EveryFileOperationAsksForTheFileSystem) {
    // Built without a folder, so it has no file system to offer.
    FakeSettingsHost host;
    AM_MidiPrograms programs;
    std::vector<AM_FilePath> folders;
    // A try block and not EXPECT_THROW, because the message is checked as well.
    try {
        programs.scan(host, folders);
        // FAIL() records the failure and returns from the test, so the handler below doesn't
        // mistake it for the expected error.
        FAIL() << "scan without a file system";
    } catch (const std::exception &error) {
        EXPECT_NE(std::string(error.what()).find("Plugin must call createFilesystem() in it's constructor!"),
                  std::string::npos);
    }
    EXPECT_THROW(AM_MidiPrograms::loadPresetFile(host, AM_FilePath("/patches/a.kpr")), std::exception);
}

// Program changes on one thread while another keeps replacing the list: a list is freed only once
// no change can still read it (the sanitizers catch a read of a freed list).
TEST(MidiProgramsConcurrency, ListIsFreedOnlyWhenNoProgramChangeReadsIt) {
    FakeSettingsHost host;
    AM_MidiPrograms programs;
    // Builds programs 0 to 7 with snapshots of their own, so that reading a freed list touches
    // freed memory. The generation in the name tells which list is current.
    auto makeList = [](int inGeneration) {
        auto list = std::make_unique<MidiProgramList>();
        for (int p = 0; p < 8; ++p) {
            MidiProgramEntry entry;
            std::snprintf(entry.name, sizeof entry.name, "0:%d gen %d", p, inGeneration);
            entry.program = p;
            const std::string bytes = "snapshot " + std::to_string(p);
            entry.snapshot = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
            list->push_back(std::move(entry));
        }
        return list;
    };
    // Set before the reader starts, so its first change already finds a program.
    programs.replace(makeList(0));

    // The reader applies through its own host, so only the list is shared.
    std::atomic<bool> stop{false};
    std::atomic<int> applied{0};
    std::thread reader([&] {
        FakeSettingsHost readerHost;
        char name[64];
        // The remainder keeps to numbers 0 to 7, which exist in every generation; replacing the
        // list therefore never takes a program away.
        for (int i = 0; !stop.load(); ++i)
            if (programs.programChange(readerHost, 0, i % 8, name, sizeof name))
                applied.fetch_add(1);
    });
    for (int generation = 1; generation <= 300; ++generation)
        programs.replace(makeList(generation));
    // The reader must have ended before the checks: a change still running would leave the busy
    // count above 0.
    stop = true;
    reader.join();
    EXPECT_EQ(programs.getBusyCount(), 0);
    EXPECT_EQ(programs.getPrograms().size(), 8u);
    // The last replacement is the one that stays, here generation 300.
    EXPECT_STREQ(programs.getPrograms()[0].name, "0:0 gen 300");
}

} // namespace
