/*
 * Runs the preset library against real files in temporary folders. A scan turns a directory tree
 * into one depth-first chain of folders; a folder then loads its items, and a preset list takes
 * them over for tagging, copying and moving. Tags live in text files in the root folder and are
 * shared between lists through common taggers, so several tests depend on when a list or tagger is
 * destroyed. Later tests feed the scan links that loop, names with backslashes and trees beyond
 * its limits, and check both the resulting chain and the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/PresetLibrary.h"
#include "gui/PresetTagger.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace presetlibrarytest {

namespace fs = std::filesystem;

namespace {

// Turns a system path into the library's backslash form. The new directory is handed to the
// PresetFolder built from it, so the tests do not delete it themselves.
AM_Directory *folderAt(const std::string &inNative) {
    return new AM_Directory(AM_String(AM_Platform::fromNativeSeparators(inNative).c_str()));
}

// Gives name and extension joined by a bar, such as "Pad|kpr". An entry without an extension, such
// as a subfolder, ends in the bar: "Bass|".
std::vector<std::string> names(PresetListItem *inFirst) {
    std::vector<std::string> out;
    for (PresetListItem *item = inFirst; item; item = item->myNext)
        out.push_back(std::string(item->myName) + "|" + item->myExtension);
    return out;
}

// Gives depth, name and relative path for each link of the chain, so one comparison checks order,
// nesting and paths together, as in "2 Deep \Bass\Deep\".
std::vector<std::string> chain(PresetFolder *inFirst) {
    std::vector<std::string> out;
    for (PresetFolder *folder = inFirst; folder; folder = folder->myNext)
        out.push_back(std::to_string(folder->myDepth) + " " + folder->myName + " " + folder->myRelativePath);
    return out;
}

// A preset tree: Root/{Bass/{Deep/}, Lead/{Bass/}, Pad.kpr, Lead.FXP, notes.txt}
class PresetTree : public ::testing::Test {
  protected:
    TempFolder tmp;
    LogCapture log;
    void SetUp() override {
        tmp.write("Root/Pad.kpr", "#AM=Kestrel2\n");
        tmp.write("Root/Lead.FXP", "x");
        tmp.write("Root/notes.txt", "x");
        tmp.write("Root/Bass/Sub.kpr", "x");
        tmp.makeFolder("Root/Bass/Deep");
        tmp.makeFolder("Root/Lead/Bass");
    }
    // The root has depth 0 and its subfolders start at 1. The caller owns the returned root, and
    // deleting it deletes the whole chain.
    PresetFolder *scan() {
        PresetFolder *root = new PresetFolder(folderAt(tmp.file("Root")), 0, "Presets");
        root->scanSubFolders(root->myFile, nullptr, 1);
        return root;
    }
};

} // namespace

TEST(PresetFilters, KindsPickTheirFiles) {
    EXPECT_EQ(getPresetFilter(0), isAnyPresetFile);
    EXPECT_EQ(getPresetFilter(1), isAnyPresetFile);
    EXPECT_EQ(getPresetFilter(2), isNativePresetFile);
    EXPECT_EQ(getPresetFilter(4), isTuningFile);
    // Kinds without a filter give null, negative and too large ones included.
    for (int kind : {-1, 3, 5, 9})
        EXPECT_EQ(getPresetFilter(kind), nullptr);
}

TEST_F(PresetTree, LoadItemsByKind) {
    std::unique_ptr<PresetFolder> root(scan());
    root->loadItems(0);
    // notes.txt is left out, the upper-case extension FXP is accepted, and the items come sorted
    // by name.
    EXPECT_EQ(names(root->myItems), (std::vector<std::string>{"Lead|FXP", "Pad|kpr"}));
    EXPECT_EQ(root->myItems->myFolder, root.get());
    // Loading again replaces the former items; the list holds Pad alone, not Pad added to the old
    // two.
    root->loadItems(2);
    EXPECT_EQ(names(root->myItems), std::vector<std::string>{"Pad|kpr"});
    // There is no filter for kind 3, so the subfolders and notes.txt are listed too.
    root->loadItems(3);
    EXPECT_EQ(names(root->myItems),
              (std::vector<std::string>{"Bass|", "Lead|", "Lead|FXP", "notes|txt", "Pad|kpr"}));
}

TEST_F(PresetTree, ScanIsDepthFirstWithRelativePaths) {
    std::unique_ptr<PresetFolder> root(scan());
    EXPECT_EQ(chain(root.get()),
              (std::vector<std::string>{"0 Presets \\", "1 Bass \\Bass\\", "2 Deep \\Bass\\Deep\\",
                                        "1 Lead \\Lead\\", "2 Bass \\Lead\\Bass\\"}));
    EXPECT_EQ(PresetFolder::countFolders(root.get(), true), 5);
    // The first folder after the root is Bass, because the chain is depth-first. Collapsed, it
    // still counts itself but not Deep, so 5 becomes 4 when hidden folders are left out.
    root->myNext->myCollapsed = true; // Bass hides Deep
    EXPECT_EQ(PresetFolder::countFolders(root.get(), false), 4);
    // This is the Bass inside Lead, the end of the chain, not the one directly under the root.
    EXPECT_EQ(PresetFolder::last(root.get())->myName, std::string("Bass"));
    EXPECT_EQ(PresetFolder::findPrevious(root.get(), root->myNext), root.get());
    EXPECT_EQ(PresetFolder::findPrevious(root.get(), root.get()), nullptr);
}

TEST_F(PresetTree, FindByNameAndPath) {
    std::unique_ptr<PresetFolder> root(scan());
    EXPECT_EQ(root->findByName("Deep")->myDepth, 2);
    EXPECT_EQ(root->findByName("Nothing"), nullptr);
    // The path begins with the root's own name. Two folders are called Bass, so the lookup must
    // follow the levels and not stop at the first matching name.
    PresetFolder *leadBass = root->findByPath("Presets/Lead/Bass");
    ASSERT_NE(leadBass, nullptr);
    EXPECT_STREQ(leadBass->myRelativePath, "\\Lead\\Bass\\");
    EXPECT_STREQ(root->findByPath("Presets/Bass")->myRelativePath, "\\Bass\\");
    EXPECT_EQ(root->findByPath("Presets/Deep"), nullptr); // Deep lies at depth 2
    // An empty part between two slashes is not skipped but makes the lookup fail, just as a wrong
    // root name does below.
    EXPECT_EQ(root->findByPath("Presets//Bass"), nullptr);
    EXPECT_EQ(root->findByPath("Other/Bass"), nullptr);
}

TEST_F(PresetTree, ScanStopsAtDepthEight) {
    std::string deep = "Root/Bass/Deep";
    // Deep has depth 2, so L3 has depth 3 and L10 depth 10. The scan takes L7 as its last folder
    // and leaves out L8 to L10.
    for (int i = 3; i <= 10; ++i)
        deep += "/L" + std::to_string(i);
    tmp.makeFolder(deep);
    std::unique_ptr<PresetFolder> root(scan());
    int deepest = 0;
    for (PresetFolder *folder = root.get(); folder; folder = folder->myNext)
        deepest = std::max(deepest, static_cast<int>(folder->myDepth));
    EXPECT_EQ(deepest, 7);
}

TEST_F(PresetTree, SymlinkedFolderIsScannedAndLiveCountFollows) {
    // The count covers the whole process, so the test compares with the value before the scan and
    // not with zero.
    const int before = PresetFolder::liveCount();
    // The link's target lies outside the tree and is met once, so it is followed like a real
    // folder. With the five folders of the fixture that makes six.
    fs::create_symlink(tmp.makeFolder("Elsewhere/Keys"), tmp.file("Root/Keys"));
    {
        std::unique_ptr<PresetFolder> root(scan());
        EXPECT_NE(root->findByPath("Presets/Keys"), nullptr);
        EXPECT_EQ(PresetFolder::liveCount(), before + 6);
    }
    EXPECT_EQ(PresetFolder::liveCount(), before);
}

TEST(PresetFolderPaths, ATruncatedPathStaysInsideItsBuffer) {
    // The path has 604 characters, more than the 512-byte buffer takes: 511 are kept plus the
    // terminating zero, and the last kept one must be a backslash. The depth of 200 goes far
    // beyond the path's three backslashes, yet the relative path must still point into the buffer.
    const std::string longPath = "\\" + std::string(600, 'a') + "\\b\\";
    PresetFolder folder(new AM_Directory(AM_String(longPath.c_str())), 200, "x");
    EXPECT_EQ(std::strlen(folder.myPath), 511u);
    EXPECT_EQ(folder.myPath[510], '\\');
    EXPECT_GE(folder.myRelativePath, folder.myPath);
    EXPECT_LT(folder.myRelativePath, folder.myPath + 512);
}

TEST(PresetItems, ChainOperations) {
    auto *a = new PresetListItem(new AM_File(AM_String("\\p\\A.kpr")), nullptr);
    auto *b = new PresetListItem(new AM_File(AM_String("\\p\\B.kpr")), nullptr);
    auto *c = new PresetListItem(new AM_File(AM_String("\\p\\C.kpr")), nullptr);
    a->setNext(b);
    b->setNext(c);
    std::unique_ptr<PresetListItem> owner(a);
    // With b marked as junk, the calls that pass false skip it: c's predecessor is then a, the
    // count is 2 and a's next is c. Those passing true see all three.
    b->setJunk(true);
    EXPECT_EQ(PresetListItem::findPrevious(a, c, false), a);
    EXPECT_EQ(PresetListItem::findPrevious(a, c, true), b);
    EXPECT_EQ(PresetListItem::findPrevious(a, a, true), nullptr);
    EXPECT_EQ(a->count(false), 2);
    EXPECT_EQ(a->count(true), 3);
    EXPECT_EQ(a->getNext(false), c);
    EXPECT_EQ(a->getNext(true), b);
    EXPECT_EQ(PresetListItem::last(a), c);
    // The second argument leaves junk out, so a and c are selected and b is not.
    a->selectAll(true, false);
    EXPECT_TRUE(a->mySelected && c->mySelected);
    EXPECT_FALSE(b->mySelected);
    // Marking an item as junk also takes it out of the selection, which c had just joined.
    c->setJunk(true);
    EXPECT_FALSE(c->mySelected);
    // Favourite and junk exclude each other, so setting one clears the other.
    c->setFavourite(true);
    EXPECT_TRUE(c->isFavourite());
    EXPECT_FALSE(c->isJunk());
}

TEST(ModulePresetLists, ChainAndFind) {
    auto *patches = new ModulePresetList("Kestrel2", "Presets", 0);
    std::unique_ptr<ModulePresetList> owner(patches);
    patches->append(new ModulePresetList("Kestrel2", "VCF1", 1));
    EXPECT_STREQ(patches->myLabel, "...");
    EXPECT_STREQ(patches->mySource, "host");
    EXPECT_EQ(ModulePresetList::find(patches, "VCF1")->myFlag, 1);
    EXPECT_EQ(ModulePresetList::find(patches, "VCF2"), nullptr);
}

// ---- Tags, copying and moving ----------------------------------------------------------------

namespace {
class TaggedTree : public PresetTree {
  protected:
    std::unique_ptr<ModulePresetList> list;
    // The base class must write the files before they are scanned, and the folders must be in
    // place before the taggers are created, since the tag files lie in the root folder.
    void SetUp() override {
        PresetTree::SetUp();
        list = std::make_unique<ModulePresetList>("Kestrel2", "Presets", 0);
        list->presetFolders = scan();
        list->myCurrentFolder = list->presetFolders;
        list->presetFolders->loadItems(0);
        list->myItems = list->presetFolders->myItems;
        // The list has taken over the items, so the folder lets go of them; otherwise the same
        // chain would have two owners.
        list->presetFolders->myItems = nullptr;
        list->createTaggers();
    }
    PresetListItem *item(const char *inName) {
        for (PresetListItem *i = list->myItems; i; i = i->myNext)
            if (std::strcmp(i->myName, inName) == 0)
                return i;
        return nullptr;
    }
    std::string tagFile(const char *inTag) { return tmp.read(std::string("Root/") + inTag + ".db.txt"); }
    // An emptied tag file keeps zero bytes at its end, so the text is cut at the first one.
    // Without a zero byte, find returns npos and the text stays whole.
    std::string lines(const std::string &inText) { return inText.substr(0, inText.find('\0')); }
};
} // namespace

TEST_F(TaggedTree, TaggingMovesBetweenListsAndIsWrittenAtOnce) {
    // A tag file holds a folder line followed by the names in that folder. For a preset in the
    // root this is a single backslash, then Pad.kpr.
    list->tagPreset(item("Pad"), "Favourites", true);
    EXPECT_TRUE(item("Pad")->isFavourite());
    EXPECT_EQ(tagFile("Favourites"), "\\\nPad.kpr\n");
    list->tagPreset(item("Pad"), "Junk", true);
    EXPECT_TRUE(item("Pad")->isJunk());
    EXPECT_EQ(lines(tagFile("Favourites")), "");
    EXPECT_EQ(tagFile("Favourites").size(),
              std::string("\\\nPad.kpr\n").size()); // zero bytes keep the length
    EXPECT_EQ(tagFile("Junk"), "\\\nPad.kpr\n");
    EXPECT_STREQ(list->findTag(item("Pad")), "Junk");
    EXPECT_EQ(list->findTag(item("Lead")), nullptr);
    // A tag name that has no tagger leaves the preset untagged.
    list->tagPreset(item("Lead"), "Other", true);
    EXPECT_EQ(list->findTag(item("Lead")), nullptr);
}

TEST_F(TaggedTree, TagSelectedAndApplyTags) {
    // Nothing is selected yet, so this call just logs.
    list->tagSelected("Favourites", true);
    EXPECT_TRUE(log.contains("no presets available for tagging"));
    item("Lead")->mySelected = true;
    item("Pad")->mySelected = true;
    list->tagSelected("Favourites", true);
    // These two calls change the flags of the items but not the taggers' lists. applyTags sets the
    // flags from those lists again, so both become favourites and Pad is no longer junk.
    item("Lead")->setFavourite(false);
    item("Pad")->setJunk(true);
    list->applyTags();
    EXPECT_TRUE(item("Lead")->isFavourite());
    EXPECT_TRUE(item("Pad")->isFavourite());
}

TEST_F(TaggedTree, TagPresetWithoutAnyFolderDoesNothing) {
    // The item has no folder of its own and the list's current folder is cleared as well, so there
    // is no path to file the tag under.
    PresetListItem loose(new AM_File(AM_String("\\x\\Loose.kpr")), nullptr);
    list->myCurrentFolder = nullptr;
    list->tagPreset(&loose, "Favourites", true);
    EXPECT_FALSE(loose.isFavourite());
    EXPECT_TRUE(log.contains("tagPreset: no folder"));
}

TEST_F(TaggedTree, CopyKeepsTheSourceTagsAndNumbersTheName) {
    list->tagPreset(item("Pad"), "Favourites", true);
    PresetFolder *bass = list->presetFolders->findByName("Bass");
    // Pad and Pad 1 are both taken in the target folder, so the copy gets the next free number, 2,
    // and neither existing file is overwritten.
    tmp.write("Root/Bass/Pad.kpr", "other");
    tmp.write("Root/Bass/Pad 1.kpr", "other");
    // copyFiles takes one path per line, in the library's form.
    const std::string line = AM_Platform::fromNativeSeparators(tmp.file("Root/Pad.kpr")) + "\n";
    list->copyFiles(line.c_str(), bass, false);
    EXPECT_EQ(tmp.read("Root/Bass/Pad 2.kpr"), "#AM=Kestrel2\n");
    EXPECT_TRUE(fs::exists(tmp.file("Root/Pad.kpr")));
    EXPECT_STREQ(list->myFavouritesTagger->find("\\", "Pad.kpr"), "Favourites");
    EXPECT_STREQ(list->myFavouritesTagger->find("\\Bass\\", "Pad 2.kpr"), "Favourites");
    // The copy's tag gets a folder line of its own after the root's entry, which stays as it was.
    EXPECT_EQ(lines(tagFile("Favourites")), "\\\nPad.kpr\n\\Bass\\\nPad 2.kpr\n");
}

TEST_F(TaggedTree, MoveCarriesTagsOnlyWhenItSucceeds) {
    list->tagPreset(item("Lead"), "Junk", true);
    PresetFolder *lead = list->presetFolders->findByName("Lead");
    const std::string from = AM_Platform::fromNativeSeparators(tmp.file("Root/Lead.FXP"));
    const std::string gone = AM_Platform::fromNativeSeparators(tmp.file("Root/Gone.kpr"));
    // The first path names a missing file and the second ends in CR LF. The failure must not stop
    // the second move, and the carriage return must not become part of the name.
    list->copyFiles((gone + "\n" + from + "\r\n").c_str(), lead, true);
    EXPECT_FALSE(fs::exists(tmp.file("Root/Lead.FXP")));
    EXPECT_TRUE(fs::exists(tmp.file("Root/Lead/Lead.FXP")));
    // A move takes the tag along: the entry under the old folder goes and one under the new folder
    // appears.
    EXPECT_EQ(list->myJunkTagger->find("\\", "Lead.FXP"), nullptr);
    EXPECT_STREQ(list->myJunkTagger->find("\\Lead\\", "Lead.FXP"), "Junk");
    // A failed move must not leave a tag for a file that never arrived.
    EXPECT_EQ(list->myJunkTagger->find("\\Lead\\", "Gone.kpr"), nullptr);
    EXPECT_TRUE(log.contains("MoveFileEx says 2"));
}

TEST_F(TaggedTree, MovingWithinTheFolderDoesNothingAndOuterFilesAreCopied) {
    const std::string pad = AM_Platform::fromNativeSeparators(tmp.file("Root/Pad.kpr"));
    // The last argument chooses moving. Into its own folder a move does nothing, while the copy
    // below makes a numbered duplicate, Pad 1.
    list->copyFiles(pad.c_str(), list->presetFolders, true);
    EXPECT_TRUE(log.contains("copy within same folder, nothing to do here..."));
    EXPECT_FALSE(fs::exists(tmp.file("Root/Pad 1.kpr")));
    list->copyFiles(pad.c_str(), list->presetFolders, false);
    EXPECT_TRUE(fs::exists(tmp.file("Root/Pad 1.kpr")));
    const std::string outside = tmp.write("Outside/Far.kpr", "far");
    // A move was asked for, but a file from outside the tree is only copied, so the original must
    // still exist afterwards.
    list->copyFiles(outside.c_str(), list->presetFolders, true);
    EXPECT_TRUE(log.contains("file comes from outer space - we duplicate anyway!"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(tmp.read("Root/Far.kpr"), "far");
    // This folder has no directory behind it, so there is nowhere to copy to and the call just
    // logs.
    PresetFolder nowhere(nullptr, 0, "x");
    list->copyFiles(pad.c_str(), &nowhere, false);
    EXPECT_TRUE(log.contains("couldn't copy files into non-existing directory!"));
}

TEST(PresetTags, HandWrittenFilesReadTheSameWithCrLfAndLf) {
    // The first two texts differ only in their line ends and close with a line that has none. The
    // third has a name before any folder line and writes its folder with forward slashes.
    for (const char *text :
         {"\\\nPad.kpr\n\\Bass\\\nSub.kpr\nLast.kpr", "\\\r\nPad.kpr\r\n\\Bass\\\r\nSub.kpr\r\nLast.kpr",
          "Before.kpr\n\\\nPad.kpr\n/Bass/\nSub.kpr\n"}) {
        TempFolder tmp;
        tmp.write("Favourites.db.txt", text);
        // The tagger gets the address of this directory, so the directory is declared first and
        // outlives it.
        AM_Directory root(AM_String(AM_Platform::fromNativeSeparators(tmp.path().string()).c_str()));
        PresetTagger tagger("Kestrel2", "Favourites", &root);
        EXPECT_STREQ(tagger.find("\\", "Pad.kpr"), "Favourites") << text;
        EXPECT_STREQ(tagger.find("\\Bass\\", "Sub.kpr"), "Favourites") << text;
        // A last line without a line end is not taken as an entry.
        EXPECT_EQ(tagger.find("\\Bass\\", "Last.kpr"), nullptr) << text;
        EXPECT_EQ(tagger.find("\\", "Before.kpr"), nullptr) << text;
        // Reading a file does not count as a change, even where lines were passed over.
        EXPECT_FALSE(tagger.hasChanged());
    }
}

TEST(PresetTags, EmptyTagFileIsDeletedAndEmptiedOneZeroFilled) {
    TempFolder tmp;
    AM_Directory root(AM_String(AM_Platform::fromNativeSeparators(tmp.path().string()).c_str()));
    // Without a folder line the name belongs nowhere, so the tagger has no entries, and once it is
    // gone the file is gone too.
    tmp.write("Junk.db.txt", "no folder line\n");
    { PresetTagger tagger("L", "Junk", &root); }
    EXPECT_FALSE(fs::exists(tmp.file("Junk.db.txt")));
    tmp.write("Favourites.db.txt", "\\\nA.kpr\n");
    {
        // The inner scope destroys the tagger before the file is checked. The second remove
        // returns false because the entry has already been taken out.
        PresetTagger tagger("L", "Favourites", &root);
        EXPECT_TRUE(tagger.remove("\\", "A.kpr"));
        EXPECT_FALSE(tagger.remove("\\", "A.kpr"));
    }
    // The old text had 8 bytes: a backslash, a line end, the five of A.kpr and another line end.
    // Its length is kept and filled with zeros.
    EXPECT_EQ(tmp.read("Favourites.db.txt"), std::string(8, '\0'));
}

TEST(PresetTags, ListsWithTheSameNameShareOneTaggerWrittenWhenBothAreGone) {
    TempFolder tmp;
    tmp.write("Root/Pad.kpr", "x");
    const int before = PresetTagger::liveCount();
    auto makeList = [&] {
        auto list = std::make_unique<ModulePresetList>("Kestrel2", "Presets", 0);
        list->presetFolders = new PresetFolder(folderAt(tmp.file("Root")), 0);
        list->createTaggers();
        return list;
    };
    auto first = makeList(), second = makeList();
    EXPECT_EQ(first->myJunkTagger, second->myJunkTagger);
    // Both lists together add two taggers, one for favourites and one for junk, not four.
    EXPECT_EQ(PresetTagger::liveCount(), before + 2);
    // Adding directly to the tagger does not write the file, unlike tagPreset. The entry waits in
    // memory, survives the end of the first list and is written when the second one goes.
    first->myJunkTagger->add("\\", "Pad.kpr", true);
    first.reset();
    EXPECT_EQ(PresetTagger::liveCount(), before + 2);
    EXPECT_FALSE(fs::exists(tmp.file("Root/Junk.db.txt")));
    second.reset();
    EXPECT_EQ(PresetTagger::liveCount(), before);
    EXPECT_EQ(tmp.read("Root/Junk.db.txt"), "\\\nPad.kpr\n");
}

// ---- Hostile preset folders ------------------------------------------------------------------
// A preset pack is unpacked from anywhere: its links may lead back into the tree and its names may
// hold backslashes. The fixture's real folders are the five of PresetTree.

namespace {

const std::vector<std::string> kRealFolders = {"0 Presets \\", "1 Bass \\Bass\\", "2 Deep \\Bass\\Deep\\",
                                               "1 Lead \\Lead\\", "2 Bass \\Lead\\Bass\\"};

// The name a preset item stands for, as the system writes it.
std::string systemName(const PresetListItem &inItem) {
    // The dot is always added, so this suits items that have an extension; for a subfolder it
    // would leave a trailing dot.
    return AM_Platform::toSystemPath(std::string(inItem.myName) + "." + inItem.myExtension);
}

// Reads a preset through its item, as the browser loads it.
std::string readItem(const PresetListItem &inItem) {
    // The path goes through a new AM_File, so the test opens what the item's stored path leads to.
    // A failure returns a text no test file holds, which makes the comparison fail visibly, and
    // the result is cut to the bytes really read.
    AM_File file(inItem.myFile->path());
    int64_t size = 0;
    if (file.open(0) != 0 || file.size(size) != 0)
        return "<not readable>";
    std::string text(static_cast<size_t>(size), '\0');
    uint32_t read = 0;
    file.readBytes(text.data(), static_cast<uint32_t>(size), read);
    file.close();
    return text.substr(0, read);
}

} // namespace

TEST_F(PresetTree, LinksBackToTheRootShowEachRealFolderOnce) {
    // The links sit at the top, below Deep and under a name ending in .lnk. All three lead to the
    // root, so none may add a folder to the chain.
    for (const char *link : {"Root/Again", "Root/Bass/Deep/Home", "Root/Lead/Shortcut.lnk"})
        fs::create_directory_symlink(tmp.file("Root"), tmp.file(link));
    std::unique_ptr<PresetFolder> root(scan());
    EXPECT_EQ(chain(root.get()), kRealFolders);
    EXPECT_TRUE(log.contains("leads back into the tree"));
}

TEST_F(PresetTree, ALoopDeeperDownIsCutWhereItTurnsBack) {
    // Inside the tree, one link leads to a parent, one to the folder it lies in and one to a
    // folder in another branch. None gives a new entry, because their targets are shown at their
    // real places.
    fs::create_directory_symlink(tmp.file("Root/Lead"), tmp.file("Root/Lead/Bass/Up"));
    fs::create_directory_symlink(tmp.file("Root/Lead/Bass"), tmp.file("Root/Lead/Bass/Self"));
    fs::create_directory_symlink(tmp.file("Root/Bass/Deep"), tmp.file("Root/Lead/Deep too"));
    // Outside the tree: a folder linked twice, with a loop of its own, and the tree's own parent.
    tmp.makeFolder("Elsewhere/Keys/Soft");
    fs::create_directory_symlink(tmp.file("Elsewhere/Keys"), tmp.file("Elsewhere/Keys/Soft/Again"));
    fs::create_directory_symlink(tmp.file("Elsewhere/Keys"), tmp.file("Root/Keys"));
    fs::create_directory_symlink(tmp.file("Elsewhere/Keys"), tmp.file("Root/Lead/Bass/Keys"));
    // This target holds the whole tree, so following it would reach the root again from above.
    fs::create_directory_symlink(tmp.path(), tmp.file("Root/Bass/Parent"));
    std::unique_ptr<PresetFolder> root(scan());
    std::vector<std::string> expected = kRealFolders;
    // Keys sorts between Bass and Lead, so it and Soft go in at index 3. The second link to Keys,
    // under Lead\Bass, is reached later and adds nothing.
    expected.insert(expected.begin() + 3, {"1 Keys \\Keys\\", "2 Soft \\Keys\\Soft\\"});
    EXPECT_EQ(chain(root.get()), expected);
    EXPECT_TRUE(log.contains("leads to a folder that holds the tree"));
    EXPECT_TRUE(log.contains("is in the walk already"));
}

TEST_F(PresetTree, ANameWithBackslashesIsOneNameAndLoadsItsOwnFile) {
    // Read as a path, the name would lead two folders up, out of the tree.
    const std::string name = "..\\..\\outside.kpr";
    tmp.write("Root/Bass/" + name, "inside");
    // A decoy stands exactly where the name would lead if read as a path. The two files differ in
    // content, so the text read tells which one was opened.
    tmp.write("outside.kpr", "outside");
    std::unique_ptr<PresetFolder> root(scan());
    PresetFolder *bass = root->findByPath("Presets/Bass");
    ASSERT_NE(bass, nullptr);
    bass->loadItems(0);
    ASSERT_NE(bass->myItems, nullptr);
    std::vector<std::string> listed;
    for (PresetListItem *item = bass->myItems; item; item = item->myNext)
        listed.push_back(systemName(*item));
    EXPECT_EQ(listed, (std::vector<std::string>{name, "Sub.kpr"}));
    // The stored path is taken back to the system's form, where the backslashes in the name must
    // come out as part of the name and not as separators.
    const std::string native =
        AM_Platform::toSystemPath(AM_Platform::toNativePath(bass->myItems->myFile->path().chars()));
    EXPECT_EQ(native, tmp.file("Root/Bass/" + name));
    EXPECT_EQ(readItem(*bass->myItems), "inside");
}

TEST_F(TaggedTree, ADroppedNameWithBackslashesCopiesThatFileUnderItsOwnName) {
    const std::string name = "..\\..\\outside.kpr";
    const std::string source = tmp.write("Root/Lead/" + name, "inside");
    tmp.write("outside.kpr", "outside");
    PresetFolder *bass = list->presetFolders->findByPath("Presets/Bass");
    ASSERT_NE(bass, nullptr);
    // A drop hands the system's path on in the library's form.
    list->copyFiles(AM_Platform::fromNativeSeparators(source).c_str(), bass, false);
    EXPECT_EQ(tmp.read("Root/Bass/" + name), "inside");
    // The copy must keep the full name and not just the part after the last backslash.
    EXPECT_FALSE(fs::exists(tmp.file("Root/Bass/outside.kpr")));
    EXPECT_EQ(tmp.read("Root/Lead/" + name), "inside");
    // Neither the source nor the decoy outside the tree may be touched by the copy.
    EXPECT_EQ(tmp.read("outside.kpr"), "outside");
}

// A tree too big for a scan: 6 folders of 6 folders. Each limit cuts it and says so.
struct ScanLimitCase {
    AM_FolderWalk::Limits limits;
    int folders; // in the chain, the root included
    const char *limit;
};

// Lets GoogleTest print a case by its limit's name instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const ScanLimitCase &inCase) {
    return out << "the " << inCase.limit << " limit";
}

class PresetScanLimits : public ::testing::TestWithParam<ScanLimitCase> {};

TEST_P(PresetScanLimits, ALimitStopsTheScanWithALogLine) {
    const ScanLimitCase c = GetParam();
    TempFolder tmp;
    // With the root this makes 1 + 6 + 36 = 43 folders, more than the limits in the cases let
    // through.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            tmp.makeFolder("Root/F" + std::to_string(i) + "/G" + std::to_string(j));
    LogCapture log;
    std::unique_ptr<PresetFolder> root(new PresetFolder(folderAt(tmp.file("Root")), 0, "Presets"));
    // scanFolder is called directly because it accepts limits, which the fixture's scan leaves at
    // their defaults.
    root->scanFolder(root->myFile, root.get(), 1, PresetFolder::kMaxScanDepth, c.limits);
    EXPECT_EQ(PresetFolder::countFolders(root.get(), true), c.folders);
    EXPECT_TRUE(log.contains(std::string("preset folder scan stopped at its ") + c.limit + " limit"));
    EXPECT_TRUE(log.contains(tmp.file("Root")));
}

// In each case one limit is tight and the other two are far out of reach. Ten folders include the
// root, five entries give the root and five more, and a time of 0 leaves the root alone.
INSTANTIATE_TEST_SUITE_P(Cases, PresetScanLimits,
                         ::testing::Values(ScanLimitCase{{10, 1000, 60000}, 10, "folder"},
                                           ScanLimitCase{{1000, 5, 60000}, 6, "entry"},
                                           ScanLimitCase{{1000, 1000, 0}, 1, "time"}));

TEST_F(PresetTree, TheDefaultLimitsTakeAnOrdinaryTreeWhole) {
    std::unique_ptr<PresetFolder> root(scan());
    EXPECT_EQ(chain(root.get()), kRealFolders);
    // The log must be silent as well, since a scan cut short announces itself there.
    EXPECT_FALSE(log.contains("stopped at its"));
}

} // namespace presetlibrarytest
