/*
 * Builds the data behind a preset browser from what lies on disk and keeps its Favourites and Junk
 * marks in step with tag lists. Folders sit in one flat chain, parent before children, with a
 * depth number instead of child pointers, so path lookup and collapsed counting read the tree from
 * order and depth. A scan fills that chain, loadItems then reads the files of one folder, and
 * applyTags copies the marks from the tag lists onto a list's items. The taggers need a folder
 * chain first, because they are acquired with the file object of its first folder. Folder and list
 * nodes own what follows them in their chain, so deleting a head deletes the rest.
 */
#include "gui/PresetLibrary.h"

#include <cstring>
#include <memory>
#include <string>

#include "foundation/AM_Chain.h"
#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"
#include "gui/PresetTagger.h"
#include "gui/PresetText.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

namespace {

// The buffer has room for three bytes per unit of length plus a terminator: a length of 10 gives
// 31 bytes, of which 30 are offered to copyToBuffer. The zero fill lets strlen find the end of
// what was written, and the resize drops the unused tail.
std::string narrow(const AM_String &inText) {
    if (inText.isEmpty())
        return std::string();
    std::string out(static_cast<size_t>(inText.length()) * 3 + 1, '\0');
    inText.copyToBuffer(out.data(), static_cast<int>(out.size()) - 1);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Only inText is folded to lower case, so inSuffix must be given in lower case. Folding covers A
// to Z alone: for "Pad.KPR" and "kpr", 'K' (75) becomes 107, which is 'k'. The length test has to
// come first, since inText.size() - n would wrap around for a shorter text.
bool endsWithNoCase(const std::string &inText, const char *inSuffix) {
    const size_t n = std::strlen(inSuffix);
    if (inText.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = inText[inText.size() - n + i], b = inSuffix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + 32);
        if (a != b)
            return false;
    }
    return true;
}

// The suffix array must end with nullptr, which is what stops the loop when nothing matches. A
// null object is rejected before its type is asked for.
bool fileNameEndsWith(AM_FileObject *inObject, const char *const *inSuffixes) {
    if (!inObject || inObject->getType() == AM_FileObject::kDirectory)
        return false;
    AM_String name;
    inObject->getFileName(name);
    const std::string text = narrow(name);
    for (; *inSuffixes; ++inSuffixes)
        if (endsWithNoCase(text, *inSuffixes))
            return true;
    return false;
}

} // namespace

bool isAnyPresetFile(AM_FileObject *inObject) {
    static const char *const kSuffixes[] = {"aupreset", "fxp", "kpr", "vstpreset", nullptr};
    return fileNameEndsWith(inObject, kSuffixes);
}

bool isNativePresetFile(AM_FileObject *inObject) {
    static const char *const kSuffixes[] = {"kpr", nullptr};
    return fileNameEndsWith(inObject, kSuffixes);
}

bool isTuningFile(AM_FileObject *inObject) {
    static const char *const kSuffixes[] = {"tun", nullptr};
    return fileNameEndsWith(inObject, kSuffixes);
}

AM_DirectoryIterator::Filter getPresetFilter(int inListKind) {
    switch (inListKind) {
    case ModulePresetList::kPatchList:
    case 1:
        return isAnyPresetFile;
    case ModulePresetList::kModuleList:
        return isNativePresetFile;
    case ModulePresetList::kTuningList:
        return isTuningFile;
    default:
        return nullptr;
    }
}

// ---- PresetListItem -----------------------------------------------------------------------

PresetListItem::PresetListItem(AM_FileObject *inFile, PresetFolder *inFolder)
    : myFile(inFile), myFolder(inFolder) {
    AM_String name;
    if (myFile)
        myFile->getFileName(name);
    // The extension has to be read before removeExtension cuts it from the name. Without a file
    // object both fields end up built from empty strings.
    AM_String extension;
    if (!name.getExtension(extension))
        extension = AM_String();
    name.removeExtension();
    PresetText::copyField(myName, sizeof(myName), narrow(name).c_str());
    PresetText::copyField(myExtension, sizeof(myExtension), narrow(extension).c_str());
}

// To delete a single item out of a chain, unlink it and clear its myNext first, or its followers
// go with it. myFolder is not owned and is not touched here, so the folder may already be gone.
PresetListItem::~PresetListItem() {
    deleteChainAfter(myNext, &PresetListItem::myNext);
    delete myFile;
    delete[] myText;
}

void PresetListItem::setNext(PresetListItem *inNext) {
    myNext = inNext;
}

// Skips over a run of junk items to the next visible one; null means that none follows.
PresetListItem *PresetListItem::getNext(bool inIncludeJunk) const {
    PresetListItem *item = myNext;
    while (item && !inIncludeJunk && item->isJunk())
        item = item->myNext;
    return item;
}

// Counting starts at this item and includes it, so call it on the head to get the whole chain.
int PresetListItem::count(bool inIncludeJunk) const {
    int n = 0;
    for (const PresetListItem *item = this; item; item = item->myNext)
        if (inIncludeJunk || !item->isJunk())
            ++n;
    return n;
}

// With inIncludeJunk false, junk items keep the selection state they had rather than being
// cleared.
void PresetListItem::selectAll(bool inSelect, bool inIncludeJunk) {
    for (PresetListItem *item = this; item; item = item->myNext)
        if (inIncludeJunk || !item->isJunk())
            item->mySelected = inSelect;
}

// The two low bits hold one state, so both are cleared before one is set: a junk item (2) becomes
// 0 and then 1. Passing false therefore removes a junk mark too, which applyTags uses to reset an
// item. The upper six bits are kept.
void PresetListItem::setFavourite(bool inOn) {
    myTags &= static_cast<uint8_t>(~3u);
    if (inOn)
        myTags |= kTagFavourite;
}

void PresetListItem::setJunk(bool inOn) {
    myTags &= static_cast<uint8_t>(~3u);
    if (inOn) {
        myTags |= kTagJunk;
        mySelected = false;
    }
}

// With inIncludeJunk false this is the nearest earlier item that is not junk, even if inItem
// itself is junk. Null can mean that no such item precedes it or that inItem is not in the chain.
PresetListItem *PresetListItem::findPrevious(PresetListItem *inFirst, PresetListItem *inItem,
                                             bool inIncludeJunk) {
    PresetListItem *previous = nullptr;
    for (PresetListItem *item = inFirst; item; item = item->myNext) {
        if (item == inItem)
            return previous;
        if (inIncludeJunk || !item->isJunk())
            previous = item;
    }
    return nullptr;
}

PresetListItem *PresetListItem::last(PresetListItem *inItem) {
    while (inItem && inItem->myNext)
        inItem = inItem->myNext;
    return inItem;
}

// ---- PresetFolder -------------------------------------------------------------------------

std::atomic<int> PresetFolder::theLiveCount{0};

PresetFolder::PresetFolder(AM_FileObject *inFile, int inDepth, const char *inName)
    : myFile(inFile), myDepth(static_cast<uint8_t>(inDepth < 0     ? 0
                                                   : inDepth > 255 ? 255
                                                                   : inDepth)) {
    ++theLiveCount;
    // Cutting at 510 characters leaves room in the 512 bytes of myPath for the added separator and
    // the terminator. The trailing separator is needed below, where the walk back starts from it,
    // and in copyFiles, which compares whole parent paths with myPath.
    std::string path = myFile ? narrow(myFile->path()) : std::string();
    if (path.size() > kPathSize - 2)
        path.resize(kPathSize - 2); // a path this long is cut, and stays terminated
    if (path.empty() || !PresetText::isSeparator(path.back()))
        path += '\\';
    PresetText::copyField(myPath, sizeof(myPath), path.c_str());
    if (inName) {
        PresetText::copyField(myName, sizeof(myName), inName);
    } else {
        AM_String name;
        if (myFile)
            myFile->getFileName(name);
        PresetText::copyField(myName, sizeof(myName), narrow(name).c_str());
    }
    // From the final separator back over myDepth segments, never before the buffer's start.
    int at = static_cast<int>(std::strlen(myPath)) - 1;
    // Each step moves back to the separator before one more segment. With "C:\Lib\Bass\Deep\" and
    // depth 2, the index goes from 16 to 11 to 6, so the key is "\Bass\Deep\". Depth 0 leaves just
    // the final separator. The key thus does not depend on where the root folder lies on disk.
    for (int step = 0; step < myDepth && at > 0; ++step) {
        --at;
        while (at > 0 && !PresetText::isSeparator(myPath[at]))
            --at;
    }
    myRelativePath = myPath + (at < 0 ? 0 : at);
}

// The items of this folder go with it, so pointers to them held elsewhere are dangling afterwards.
// The same holds for myRelativePath, which points into this object's own buffer.
PresetFolder::~PresetFolder() {
    deleteChainAfter(myNext, &PresetFolder::myNext);
    delete myItems;
    delete myFile;
    --theLiveCount;
}

int PresetFolder::liveCount() {
    return theLiveCount;
}

// Works from any folder in the chain, since it walks to the end first. inFolder may bring its own
// followers; only its myPrevious needs setting.
void PresetFolder::append(PresetFolder *inFolder) {
    PresetFolder *end = last(this);
    end->myNext = inFolder;
    if (inFolder)
        inFolder->myPrevious = end;
}

// Searches from this folder onward and returns the first exact match, case included, at whatever
// depth it lies.
PresetFolder *PresetFolder::findByName(const char *inName) {
    for (PresetFolder *folder = this; folder; folder = folder->myNext)
        if (inName && std::strcmp(folder->myName, inName) == 0)
            return folder;
    return nullptr;
}

PresetFolder *PresetFolder::findByPath(const char *inPath) {
    if (!inPath)
        return nullptr;
    // A private copy is needed because each '/' is overwritten with a terminator to isolate its
    // segment.
    char path[257];
    PresetText::copyField(path, sizeof(path), inPath);
    PresetFolder *found = nullptr;
    PresetFolder *from = this;
    int depth = 0;
    for (char *segment = path;; ++depth) {
        char *end = std::strchr(segment, '/');
        if (end)
            *end = 0;
        // An empty segment fails the whole lookup, so "", "/Root" and "Root/" find nothing.
        if (!*segment)
            return nullptr;
        found = nullptr;
        for (PresetFolder *folder = from; folder; folder = folder->myNext) {
            // A folder shallower than the wanted depth means that the parent's subtree has ended.
            // With the chain Root (0), Bass (1), Deep (2), Lead (1), the path "Root/Bass/Lead"
            // looks for depth 2 from Deep on, meets Lead at depth 1 and gives up instead of
            // matching it under the wrong parent.
            if (folder->myDepth < depth)
                return nullptr;
            if (folder->myDepth == depth && std::strcmp(folder->myName, segment) == 0) {
                found = folder;
                break;
            }
        }
        if (!found)
            return nullptr;
        if (!end)
            return found;
        // Children follow their parent in the chain, so the next segment is searched from just
        // behind the folder found.
        from = found->myNext;
        segment = end + 1;
    }
}

void PresetFolder::scanSubFolders(AM_FileObject *inFolder, PresetFolder *inChain, int inDepth) {
    // Without a chain the folders are appended to the one this folder belongs to.
    scanFolder(inFolder, inChain ? inChain : this, inDepth, kMaxScanDepth);
}

namespace {

void scanLevel(AM_FolderWalk &ioWalk, AM_FileObject &inFolder, PresetFolder *inChain, int inDepth,
               int inMaxDepth) {
    AM_DirectoryIterator it(inFolder);
    while (AM_FileObject *entry = it.next()) {
        // Deletes the entries that are skipped, and the one in hand when the walk's count stops
        // the level.
        std::unique_ptr<AM_FileObject> owned(entry);
        if (!ioWalk.countEntry())
            return;
        // The order of the tests matters: files and folders that are too deep are dropped before
        // enter is asked about them.
        if (entry->getType() != AM_FileObject::kDirectory || inDepth >= inMaxDepth ||
            !ioWalk.enter(*entry, it.lastWasLink()))
            continue;
        // Ownership passes to the new folder, which keeps the object alive, so *entry can still be
        // used for the recursion below. Appending before descending puts a parent ahead of its
        // children, the order that findByPath and countFolders rely on.
        auto *folder = new PresetFolder(owned.release(), inDepth);
        inChain->append(folder);
        scanLevel(ioWalk, *entry, inChain, inDepth + 1, PresetFolder::kMaxScanDepth);
    }
}

} // namespace

// inFolder itself is not added to the chain, and inDepth is the depth given to its direct
// subfolders. With a root of depth 0 already in the chain, pass 1.
void PresetFolder::scanFolder(AM_FileObject *inFolder, PresetFolder *inChain, int inDepth, int inMaxDepth,
                              const AM_FolderWalk::Limits &inLimits) {
    if (!inFolder || !inChain)
        return;
    // One walk object serves all levels of the recursion, so its entry count runs over the whole
    // tree and not per folder.
    AM_FolderWalk walk(*inFolder, "preset folder scan", inLimits);
    scanLevel(walk, *inFolder, inChain, inDepth, inMaxDepth);
}

// The old items are deleted before anything is read, so pointers to them are invalid afterwards
// even if no file is found. Items keep the order in which the iterator delivers them, and their
// marks start empty.
void PresetFolder::loadItems(int inListKind) {
    delete myItems;
    myItems = nullptr;
    if (!myFile)
        return;
    // Remembering the tail spares a walk through the chain for each new item.
    PresetListItem *end = nullptr;
    AM_DirectoryIterator it(*myFile, getPresetFilter(inListKind));
    while (AM_FileObject *entry = it.next()) {
        PresetListItem *item = new PresetListItem(entry, this);
        if (end)
            end->setNext(item);
        else
            myItems = item;
        end = item;
    }
}

void PresetFolder::dump() {
    for (PresetFolder *folder = this; folder; folder = folder->myNext)
        AM_STD::debugLog("%d - %s", static_cast<int>(folder->myDepth),
                         static_cast<const char *>(folder->myName));
}

// A collapsed folder counts itself, but the deeper folders right behind it are skipped. For depths
// 0, 1, 2, 1 with the first depth 1 folder collapsed, the result is 3 of 4. Collapsed folders
// inside a skipped subtree have no further effect.
int PresetFolder::countFolders(PresetFolder *inFirst, bool inIncludeCollapsed) {
    int n = 0;
    for (PresetFolder *folder = inFirst; folder;) {
        ++n;
        PresetFolder *next = folder->myNext;
        if (!inIncludeCollapsed && folder->myCollapsed)
            while (next && next->myDepth > folder->myDepth)
                next = next->myNext;
        folder = next;
    }
    return n;
}

// The test for a null inFolder is needed because the last folder's myNext is null and would
// otherwise match. The head of the chain has no predecessor and gives null.
PresetFolder *PresetFolder::findPrevious(PresetFolder *inFirst, PresetFolder *inFolder) {
    for (PresetFolder *folder = inFirst; folder; folder = folder->myNext)
        if (folder->myNext == inFolder && inFolder)
            return folder;
    return nullptr;
}

PresetFolder *PresetFolder::last(PresetFolder *inFolder) {
    while (inFolder && inFolder->myNext)
        inFolder = inFolder->myNext;
    return inFolder;
}

// ---- ModulePresetList ---------------------------------------------------------------------

ModulePresetList::ModulePresetList(const char *inName, const char *inModuleName, int inFlag)
    : myFlag(inFlag) {
    PresetText::copyField(myName, sizeof(myName), inName);
    PresetText::copyField(myModuleName, sizeof(myModuleName), inModuleName);
    PresetText::copyField(myLabel, sizeof(myLabel), "...");
    PresetText::copyField(mySource, sizeof(mySource), "host");
}

// The taggers are released while presetFolders, whose file object they were acquired with, still
// exists. myItems is deleted apart from the items that the folders own, so one chain must not hang
// on both. myCurrentFolder is only a reference and is not deleted.
ModulePresetList::~ModulePresetList() {
    if (myJunkTagger)
        PresetTagger::release(myJunkTagger);
    else
        AM_STD::debugLog("no junk tagger");
    if (myFavouritesTagger)
        PresetTagger::release(myFavouritesTagger);
    else
        AM_STD::debugLog("no fave tagger");
    delete myNextList;
    delete presetFolders;
    delete myItems;
}

// Takes the list over: it will be deleted together with the lists before it.
void ModulePresetList::append(ModulePresetList *inList) {
    ModulePresetList *end = this;
    while (end->myNextList)
        end = end->myNextList;
    end->myNextList = inList;
}

ModulePresetList *ModulePresetList::find(ModulePresetList *inFirst, const char *inModuleName) {
    for (ModulePresetList *list = inFirst; list; list = list->myNextList)
        if (inModuleName && std::strcmp(list->myModuleName, inModuleName) == 0)
            return list;
    return nullptr;
}

// ---- Copying and moving presets -----------------------------------------------------------

namespace {

// "Pad.kpr" -> "Pad 1.kpr", "Pad 2.kpr", ...; a name without extension gets " 1", " 2", ...
std::string numberedName(const std::string &inName, int inNumber) {
    // The last dot splits the name, so "Pad.v2.kpr" becomes "Pad.v2 1.kpr". A dot in first place
    // does not count as the start of an extension: ".kpr" becomes ".kpr 1".
    const size_t dot = inName.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? inName.substr(0, dot) : inName;
    const std::string extension = hasExtension ? inName.substr(dot + 1) : std::string();
    char number[16];
    // The dot is part of the format because substr(dot + 1) leaves it out. The longest text, "
    // 2147483647.", takes 13 bytes with its terminator and fits.
    AM_STD::sprintv(number, hasExtension ? " %d." : " %d", inNumber);
    return base + number + extension;
}

} // namespace

// Each line is handled by itself, so a file that fails does not stop those after it. Tags follow a
// file only if createTaggers has already succeeded, as it is not called here. Only the disk and
// the tag lists change: item chains in memory must be loaded again to show the result.
void ModulePresetList::copyFiles(const char *inFileList, PresetFolder *inTarget, bool inMove) {
    if (!inTarget || !inTarget->myFile) {
        AM_STD::debugLog("couldn't copy files into non-existing directory!");
        return;
    }
    if (!inFileList)
        return;
    AM_Directory target(AM_String(inTarget->myPath));
    AM_LineReader reader(inFileList);
    char line[512];
    while (reader.readLine(line, 511) > 0) {
        if (!line[0])
            continue;
        AM_STD::debugLog("copying '%s'", static_cast<const char *>(line));
        const AM_File source{AM_String(line)};
        AM_String nameText, parentText;
        source.getFileName(nameText);
        source.getParentPath(parentText);
        const std::string name = narrow(nameText), parent = narrow(parentText);

        // Looks for the source folder among this list's folders by exact path, since its
        // myRelativePath is the key under which the file's tags are stored.
        PresetFolder *from = nullptr;
        for (PresetFolder *folder = presetFolders; folder && !from; folder = folder->myNext)
            if (parent == folder->myPath)
                from = folder;
        if (from == inTarget && inMove) {
            AM_STD::debugLog("copy within same folder, nothing to do here...");
            continue;
        }
        // These flags also guard the pointers used further down: a set tag flag implies that from
        // and the matching tagger exist, and move stays true only when from was found.
        bool wasFavourite = false, wasJunk = false, move = inMove;
        if (from) {
            wasFavourite = myFavouritesTagger && myFavouritesTagger->find(from->myRelativePath, name.c_str());
            wasJunk = myJunkTagger && myJunkTagger->find(from->myRelativePath, name.c_str());
        } else {
            AM_STD::debugLog("file comes from outer space - we duplicate anyway!");
            move = false;
        }

        std::string newName = name;
        // Numbers are applied to the original name each time, giving "Pad 1.kpr" and then "Pad
        // 2.kpr", not "Pad 1 2.kpr". A copy within one folder gets its number here too, because
        // the source already holds the plain name.
        for (int n = 1; target.exists(AM_String(newName.c_str())); ++n)
            newName = numberedName(name, n);
        const std::string sourceNative = AM_Platform::toNativePath(source.path().chars());
        const std::string targetNative = AM_Platform::toNativeSeparators(inTarget->myPath + newName);
        AM_FileErr err;
        if (move) {
            err = AM_Platform::moveFile(sourceNative.c_str(), targetNative.c_str(), true);
            if (err != 0)
                AM_STD::debugLog("MoveFileEx says %d", static_cast<int>(err));
        } else {
            err = AM_Platform::copyFile(sourceNative.c_str(), targetNative.c_str(), true);
            if (err != 0)
                AM_STD::debugLog("CopyFile says %d", static_cast<int>(err));
        }
        if (err != 0)
            continue; // the source keeps its tags; nothing was made that could carry them

        // The new entry uses the name the file finally got, while the removal below uses the old
        // one.
        char tagged[100];
        PresetText::copyField(tagged, sizeof(tagged), newName.c_str());
        // A copy leaves the original's tags and gives the new file the same; a move carries them.
        if (wasFavourite) {
            myFavouritesTagger->add(inTarget->myRelativePath, tagged, true);
            if (move)
                myFavouritesTagger->remove(from->myRelativePath, name.c_str());
        }
        if (wasJunk) {
            myJunkTagger->add(inTarget->myRelativePath, tagged, true);
            if (move)
                myJunkTagger->remove(from->myRelativePath, name.c_str());
        }
    }
    if (myFavouritesTagger)
        myFavouritesTagger->save();
    if (myJunkTagger)
        myJunkTagger->save();
}

// ---- Tags ---------------------------------------------------------------------------------

void ModulePresetList::createTaggers() {
    // May be called repeatedly: the junk tagger stands for both, as they are acquired together. If
    // there are no folders yet, both stay null and a later call tries again.
    if (myJunkTagger)
        return;
    if (!presetFolders) {
        AM_STD::debugLog("oh... ModulePresetList::presetFolders still NULL");
        return;
    }
    // Lists whose module name is "Presets" are told apart by their own name; the others use their
    // module name.
    const char *listName = std::strcmp(myModuleName, "Presets") == 0 ? myName : myModuleName;
    myJunkTagger = PresetTagger::acquire(listName, "Junk", presetFolders->myFile);
    myFavouritesTagger = PresetTagger::acquire(listName, "Favourites", presetFolders->myFile);
}

// Changes the tag lists and the item's own mark together, so that applyTags would later arrive at
// the same state. Tag names other than "Favourites" and "Junk" are ignored, before any tagger is
// created.
void ModulePresetList::tagPreset(PresetListItem *inItem, const char *inTagName, bool inOn) {
    if (!inItem || !inTagName)
        return;
    PresetFolder *folder = inItem->myFolder ? inItem->myFolder : myCurrentFolder;
    if (!folder) {
        AM_STD::debugLog("tagPreset: no folder for %s", static_cast<const char *>(inItem->myName));
        return;
    }
    const bool favourite = std::strcmp(inTagName, "Favourites") == 0;
    const bool junk = std::strcmp(inTagName, "Junk") == 0;
    if (!favourite && !junk)
        return;
    createTaggers();
    if (!myJunkTagger || !myFavouritesTagger)
        return;
    // Room for 63 characters, a dot, 11 characters and a terminator, 76 bytes out of 77. findTag
    // must build its key in the same way, for example "Pad.kpr", or stored tags are no longer
    // found.
    char key[PresetListItem::kNameSize + PresetListItem::kExtensionSize + 1];
    AM_STD::sprintv(key, "%s.%s", static_cast<const char *>(inItem->myName),
                    static_cast<const char *>(inItem->myExtension));
    PresetTagger *other = favourite ? myJunkTagger : myFavouritesTagger;
    PresetTagger *own = favourite ? myFavouritesTagger : myJunkTagger;
    // A preset carries one tag at most, so the opposite entry goes whether inOn is set or not.
    // Marking a favourite as junk removes it from Favourites and adds it to Junk. Switching off
    // either tag leaves the preset in neither list, matching the cleared bits in setFavourite and
    // setJunk.
    other->remove(folder->myRelativePath, key);
    if (inOn)
        own->add(folder->myRelativePath, key, true);
    else
        own->remove(folder->myRelativePath, key);
    if (favourite)
        inItem->setFavourite(inOn);
    else
        inItem->setJunk(inOn);
    // Written at once: a host that crashes later must not take the tags with it.
    other->save();
    own->save();
}

// Works on the list's own myItems, not on those of its folders. Marking as junk also deselects
// each item, so a second call finds none of them selected.
void ModulePresetList::tagSelected(const char *inTagName, bool inOn) {
    bool any = false;
    for (PresetListItem *item = myItems; item; item = item->myNext)
        if (item->mySelected) {
            any = true;
            tagPreset(item, inTagName, inOn);
        }
    if (!any)
        AM_STD::debugLog("no presets available for tagging");
}

// Favourites are asked first and win if a preset stands in both lists. Being const, this does not
// create the taggers; until they exist the answer is null, the same as for an untagged preset.
const char *ModulePresetList::findTag(PresetListItem *inItem) const {
    if (!inItem)
        return nullptr;
    const PresetFolder *folder = inItem->myFolder ? inItem->myFolder : myCurrentFolder;
    if (!folder)
        return nullptr;
    char key[PresetListItem::kNameSize + PresetListItem::kExtensionSize + 1];
    AM_STD::sprintv(key, "%s.%s", static_cast<const char *>(inItem->myName),
                    static_cast<const char *>(inItem->myExtension));
    if (myFavouritesTagger)
        if (const char *tag = myFavouritesTagger->find(folder->myRelativePath, key))
            return tag;
    if (myJunkTagger)
        return myJunkTagger->find(folder->myRelativePath, key);
    return nullptr;
}

// Call createTaggers beforehand: without taggers findTag returns null and the marks of all items
// are cleared.
void ModulePresetList::applyTags() {
    for (PresetListItem *item = myItems; item; item = item->myNext) {
        // Clears both marks, so an item that is in neither list any more ends up untagged.
        item->setFavourite(false);
        const char *tag = findTag(item);
        if (tag && std::strcmp(tag, "Junk") == 0)
            item->setJunk(true);
        else if (tag && std::strcmp(tag, "Favourites") == 0)
            item->setFavourite(true);
    }
}
