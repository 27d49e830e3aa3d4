// The preset lists of the view interface: folders, items, stepping, loading and saving.
#include "gui/AM_View_Interface.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_SettingsFile.h"
#include "AM_Files/AM_TuneFile.h"
#include "foundation/AM_ProgramFiles.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/PresetLibrary.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

namespace {

// savePreset tests for this format before its general test for 1 and above, which 45 would pass
// too.
constexpr int kDevicePatchFormat = 45;
// These three kinds choose where scanPresetFolders looks; both the user's and the shipped location
// are asked for with the same kind, so the two roots of a list match.
constexpr int kPresetsFolderKind = 2;
constexpr int kModulesFolderKind = 3;
constexpr int kTuningFolderKind = 5;
// Upper bound for the text formatPresetFolderPath builds; a joined path stays below it, so 254
// characters is the most it grows to by adding names.
constexpr int kMaxPathText = 255;
constexpr int kMaxBackups = 1000; // ".bak0" .. ".bak999"
// One float per note: the size in bytes of the array that loadTuning passes on.
constexpr int kTuningBlockBytes = AM_TuneFile::kNoteCount * int(sizeof(float));
// One below the largest 32-bit int, so that the size plus the terminator still fits and the casts
// to int in loadPresetData lose nothing.
constexpr int64_t kMaxPresetFileSize = 0x7FFFFFFE;

// Null and the exact name "Presets" both mean the patch list, matching findPresetList, where null
// picks the first list.
bool isPatchList(const char *inModuleName) {
    return !inModuleName || std::strcmp(inModuleName, "Presets") == 0;
}

// Case is ignored, so a file ending in ".KPR" loads like ".kpr". doesPresetExist is stricter and
// compares extensions exactly.
bool sameExtension(const char *inExtension, const char *inSuffix) {
    return strcasecmp(inExtension, inSuffix) == 0;
}

bool nativeExists(const std::string &inPath) {
    return AM_Platform::pathEntryExists(inPath.c_str());
}

// A whole file read into memory, terminated after its last byte.
struct FileText {
    std::unique_ptr<char[]> bytes;
    // Bytes read from the file, without the added terminator; stays 0 when readPresetFile fails.
    int64_t size = 0;
};

// Fills outText only as a whole: on false the buffer may be allocated but not filled, so callers
// must not read it. Each failure after the open closes the file before returning.
bool readPresetFile(AM_FileObject *inFile, FileText &outText) {
    AM_File file(inFile->path());
    if (file.open(0) != 0) {
        AM_STD::debugLog("Eeek, AM_FileErr occurred on AM_File->open()\n");
        return false;
    }
    int64_t size = 0;
    // The upper limit is checked before the allocation below, so a huge file is refused without
    // asking for its memory, and the later cast of the size to 32 bits is exact.
    if (file.size(size) != 0 || size < 0 || size > kMaxPresetFileSize) {
        AM_STD::debugLog("Eeek, AM_FileErr occurred on AM_File->size()\n");
        file.close();
        return false;
    }
    // One byte more than the file for the terminator, so an empty file still gives a valid
    // one-byte buffer holding "". The non-throwing new turns lack of memory into a failed load
    // instead of an exception.
    outText.bytes.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!outText.bytes) {
        AM_STD::debugLog("Eeek, couldn't allocate enough memory for File\n");
        file.close();
        return false;
    }
    uint32_t read = 0;
    // An empty file skips the read. A read that succeeds but returns fewer bytes than the size
    // counts as a failure, since half a preset must not be applied.
    if (size > 0 && (file.readBytes(outText.bytes.get(), static_cast<uint32_t>(size), read) != 0 ||
                     read != static_cast<uint32_t>(size))) {
        AM_STD::debugLog("Eeek, AM_FileErr occurred on AM_File->readBytes()\n");
        file.close();
        return false;
    }
    file.close();
    outText.bytes[static_cast<size_t>(size)] = 0;
    outText.size = size;
    return true;
}

// The head of the list may itself be junk, which getNext would never look at, so it is tested here
// first. Null for an empty list.
PresetListItem *firstShown(PresetListItem *inItems, bool inShowJunk) {
    if (!inItems || inShowJunk || !inItems->isJunk())
        return inItems;
    return inItems->getNext(false);
}

// Walks the whole list and keeps the latest match, because the items link forward through myNext.
// Null when nothing is to be shown, which sends stepPreset on to another folder.
PresetListItem *lastShown(PresetListItem *inItems, bool inShowJunk) {
    PresetListItem *found = nullptr;
    for (PresetListItem *item = inItems; item; item = item->myNext)
        if (inShowJunk || !item->isJunk())
            found = item;
    return found;
}

// Whether the folder takes the save's temporary file (made and removed again).
bool canCreateTemporary(const AM_String &inTarget) {
    // The name comes from AM_SettingsFile, which also does the real write, so the probe tries the
    // same folder under the name meant for that purpose rather than touching the preset itself.
    const std::string temporary =
        AM_Platform::toNativePath(AM_SettingsFile::temporaryNativePath(inTarget).chars());
    AM_Platform::FileHandle handle = AM_Platform::kInvalidFile;
    if (AM_Platform::createFile(temporary.c_str(), true, handle) != 0)
        return false;
    AM_Platform::closeFile(handle);
    AM_Platform::deleteFile(temporary.c_str());
    return true;
}

// A root of the preset folders named inName over the folder, with its sub-folders scanned.
PresetFolder *scannedRoot(const AM_Directory &inFolder, const char *inName) {
    // The root takes its own copy of the directory, because the caller's is a local of
    // scanPresetFolders. Depth 0 marks a root; the scan below starts its sub-folders at depth 1.
    auto *root = new PresetFolder(new AM_Directory(inFolder), 0, inName);
    root->scanFolder(root->myFile, root, 1, PresetFolder::kMaxScanDepth);
    return root;
}

// Where a patch list opens: the shipped presets, in their sub-folder named after the edition when
// there is one (the editions share the product's presets folder, so each keeps its own), else the
// user's own presets.
PresetFolder *openingFolder(PresetFolder *inShipped, PresetFolder *inUser, const char *inEdition) {
    if (!inShipped)
        return inUser;
    // Folders form one flat chain in which a root is followed by its sub-folders, so depth 0 ends
    // this root's part. Only depth 1 counts: a folder of the edition's name deeper down is passed
    // over. A null edition skips the search and gives the root.
    for (PresetFolder *folder = inShipped->myNext; inEdition && folder && folder->myDepth > 0;
         folder = folder->myNext)
        if (folder->myDepth == 1 && std::strcmp(folder->myName, inEdition) == 0)
            return folder;
    return inShipped;
}

// Copies the file to the first free name of its own name with ".bak0", ".bak1", ... appended.
bool backUpPreset(const std::string &inPath) {
    // With "Lead.kpr.bak0" already there, the copy of "Lead.kpr" becomes "Lead.kpr.bak1". Earlier
    // backups are stepped over, not replaced.
    for (int n = 0; n < kMaxBackups; ++n) {
        const std::string backup = inPath + ".bak" + std::to_string(n);
        if (nativeExists(backup))
            continue;
        if (AM_Platform::copyFile(inPath.c_str(), backup.c_str(), true) != 0) {
            AM_STD::debugLog("couldn't back up the preset to %s", backup.c_str());
            return false;
        }
        return true;
    }
    // With all 1000 names taken the result is false, and savePreset then leaves the existing
    // preset as it is.
    AM_STD::debugLog("no free backup name for %s", inPath.c_str());
    return false;
}

} // namespace

// ---- Names -------------------------------------------------------------------------------------

std::string AM_View_Interface::presetTypeName(const char *inModuleName) {
    std::string name = inModuleName ? inModuleName : "";
    const size_t slash = name.find('/');
    // A slash at the very end doesn't cut here, but the trim below takes it off while the name is
    // long enough: "Osc3/" loses '/' and then '3' and becomes "Osc", the same type as "Osc3/Saw".
    if (slash != std::string::npos && slash + 1 < name.size())
        name.resize(slash);
    // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from counting as negative and
    // being trimmed. A second pass over the result changes nothing, which is why a list's own type
    // name can be handed back to the methods that look lists up.
    while (name.size() > 3 && static_cast<unsigned char>(name.back()) < 'A')
        name.pop_back();
    return name;
}

// Unlike presetTypeName this keeps the digits, so "Osc3/Saw" gives "Osc3", the one module, and not
// "Osc", the family that shares a preset list. A slash at the end is cut too.
std::string AM_View_Interface::moduleBaseName(const char *inModuleName) {
    std::string name = inModuleName ? inModuleName : "";
    const size_t slash = name.find('/');
    if (slash != std::string::npos)
        name.resize(slash);
    return name;
}

// Builds the path by recursion from the root down. rescanPresetFolder and storePresetLocation keep
// a folder as this text because a scan replaces the folder objects; findByPath turns it back into
// a folder.
std::string AM_View_Interface::formatPresetFolderPath(const PresetFolder *inFolder) {
    if (!inFolder)
        return std::string();
    if (inFolder->myDepth == 0)
        return inFolder->myName;
    // The nearest earlier folder that is one level higher is the parent. In the chain Local (0),
    // Bass (1), Deep (2), Lead (1), the walk from Lead passes Deep and Bass and stops at Local,
    // giving "Local/Lead".
    const PresetFolder *parent = inFolder->myPrevious;
    while (parent && parent->myDepth + 1 != inFolder->myDepth)
        parent = parent->myPrevious;
    std::string path = formatPresetFolderPath(parent);
    // A name that doesn't fit is left out whole instead of being cut, so such a path no longer
    // leads to the folder it was made from.
    if (path.size() + 1 + std::strlen(inFolder->myName) < kMaxPathText)
        path += std::string("/") + inFolder->myName;
    return path;
}

int AM_View_Interface::cleanPresetName(std::string &ioName) {
    int changed = 0;
    // strchr also finds the terminator of its search string, so the test for a non-zero character
    // keeps an embedded zero byte from being replaced and counted.
    for (char &c : ioName)
        if (std::strchr("?\"*/\\':<>|", c) && c) {
            c = '_';
            ++changed;
        }
    return changed;
}

// ---- Lists -------------------------------------------------------------------------------------

ModulePresetList *AM_View_Interface::findPresetList(const char *inModuleName) {
    // Null gives the head of the chain, which is the list that was added first. Any other name is
    // reduced to its type, so "Osc1" and "Osc2" reach the same list.
    if (!inModuleName)
        return myPresetLists;
    return ModulePresetList::find(myPresetLists, presetTypeName(inModuleName).c_str());
}

ModulePresetList *AM_View_Interface::getModulePresetList(const char *inModuleName) {
    return findPresetList(inModuleName);
}

PresetFolder *AM_View_Interface::getPresetFolders(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    return list ? list->presetFolders : nullptr;
}

PresetFolder *AM_View_Interface::getCurrentPresetFolder(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    return list ? list->myCurrentFolder : nullptr;
}

PresetListItem *AM_View_Interface::getFirstPresetItem(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    return list ? list->myItems : nullptr;
}

const char *AM_View_Interface::addModulePresetList(const char *inModuleName, int inKind) {
    const std::string type = presetTypeName(inModuleName ? inModuleName : "Presets");
    // An existing list is returned as it is: inKind is ignored and the folders are not scanned
    // again. The returned text belongs to the list.
    if (ModulePresetList *existing = ModulePresetList::find(myPresetLists, type.c_str()))
        return existing->myModuleName;
    AM_PluginInfo info{};
    getPluginInfo(&info);
    auto *list = new ModulePresetList(info.componentName, type.c_str(), inKind);
    // The list must be in the chain before the scan, since scanPresetFolders looks it up by name.
    if (myPresetLists)
        myPresetLists->append(list);
    else
        myPresetLists = list;

    scanPresetFolders(list->myModuleName);
    // The list stays in the chain even without folders, so later calls find it, and a rescan can
    // fill it.
    if (!list->presetFolders) {
        AM_STD::debugLog("Can't access any Patch Location for '%s'", list->myModuleName);
        return list->myModuleName;
    }
    PresetFolder *folder = nullptr;
    // The scan has already picked an opening folder. For the patch list the folder stored in the
    // patch takes precedence, but only if its path still leads to a folder; otherwise the opening
    // folder stays.
    if (inKind == ModulePresetList::kPatchList) {
        const std::string stored = readTextParameter("PFold");
        if (stored.size() > 1)
            folder = list->presetFolders->findByPath(stored.c_str());
    }
    if (folder)
        setCurrentPresetFolder(folder, list->myModuleName);
    return list->myModuleName;
}

// Makes one tuning list per module: "Osc3 Tuning" ends in a letter, so presetTypeName trims
// nothing and the digit stays. The fallback is a readable text rather than null.
const char *AM_View_Interface::addTuningPresetList(const ParamInfo *inParameter) {
    const ModuleInfo *module = inParameter ? getModuleInfo(inParameter->moduleIndex) : nullptr;
    if (!module)
        return "not applicable";
    char name[ModulePresetList::kNameSize];
    AM_STD::sprintv(name, "%s Tuning", module->longName);
    const std::string type = presetTypeName(name);
    ModulePresetList *list = ModulePresetList::find(myPresetLists, type.c_str());
    if (!list) {
        AM_PluginInfo info{};
        getPluginInfo(&info);
        list = new ModulePresetList(info.componentName, type.c_str(), ModulePresetList::kTuningList);
        if (myPresetLists)
            myPresetLists->append(list);
        else
            myPresetLists = list;
    }
    // Scanned on each call, also for a list that existed, so files added in the meantime show up.
    scanPresetFolders(list->myModuleName);
    // The tuning goes to the parameter that follows the given one: id 41 stores 42. loadPresetData
    // takes a value above 0 as the sign that a target is set, and id 0 meets that too, as it
    // stores 1.
    list->myFlag2 = inParameter->id + 1;
    return list->myModuleName;
}

// The index and the name are set or cleared together, since saveSelectedModulePreset checks the
// index and then passes the name. A name that matches no module clears the selection instead of
// keeping the old one.
void AM_View_Interface::selectModule(const char *inModuleName) {
    const ModuleInfo *row = inModuleName ? findModuleInfoByPath(inModuleName) : nullptr;
    if (!row) {
        mySelectedModule = -1;
        mySelectedModuleName[0] = 0;
        return;
    }
    mySelectedModule = row->moduleIndex;
    // Only the part before the slash is kept, cut to the 32-byte buffer.
    AM_STD::copyCut(mySelectedModuleName, sizeof mySelectedModuleName, moduleBaseName(inModuleName).c_str());
    AM_STD::debugLog("module selected: %s as %s", inModuleName, mySelectedModuleName);
}

// Makes inFolder current, rebuilds the items and then tells the views, in that order, so that a
// view reacting to the message already finds the new items. A folder pointer must come from the
// list's latest scan.
void AM_View_Interface::setCurrentPresetFolder(PresetFolder *inFolder, const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list)
        return;
    list->myCurrentFolder = inFolder ? inFolder : list->presetFolders;
    buildPresetItems(inModuleName);
    broadcastPresetMessage(AM_Message_PresetListChanged, inModuleName);
}

// Reads the current folder's files again through setCurrentPresetFolder. The folder tree itself is
// not scanned; rescanPresetFolder does that.
void AM_View_Interface::refreshPresetList(const char *inModuleName) {
    if (ModulePresetList *list = findPresetList(inModuleName))
        setCurrentPresetFolder(list->myCurrentFolder, inModuleName);
}

// Stores the name and suffix by which stepPreset finds its place and from which
// storePresetLocation builds "PFile". Both are cut to their buffers, null becomes "", and no view
// is told.
void AM_View_Interface::setPresetName(const char *inName, const char *inSuffix, const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list)
        return;
    AM_STD::copyCut(list->myLabel, sizeof list->myLabel, inName ? inName : "");
    AM_STD::copyCut(list->mySource, sizeof list->mySource, inSuffix ? inSuffix : "");
}

const char *AM_View_Interface::getPresetName(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    return list ? list->myLabel : nullptr;
}

const char *AM_View_Interface::getPresetSuffix(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    return list ? list->mySource : nullptr;
}

// Searches only the items of the current folder, with exact case. A preset of the same name in
// another folder is not found.
PresetListItem *AM_View_Interface::doesPresetExist(const char *inName, const char *inSuffix,
                                                   const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list || !inName)
        return nullptr;
    if (!inSuffix)
        AM_STD::debugLog("AM_View_Interface::doesPresetExist inSuffix is NULL");
    for (PresetListItem *item = list->myItems; item; item = item->myNext)
        if (std::strcmp(item->myName, inName) == 0 &&
            (!inSuffix || std::strcmp(item->myExtension, inSuffix) == 0))
            return item;
    return nullptr;
}

// ---- Folders -----------------------------------------------------------------------------------

void AM_View_Interface::scanPresetFolders(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list)
        return;
    // Items were built with a pointer to their folder, so they go before the folders do. The
    // current folder would point into the deleted tree and is cleared as well; callers have to
    // fetch folder pointers anew after a scan.
    list->dropItems();
    delete list->presetFolders;
    list->presetFolders = nullptr;
    list->myCurrentFolder = nullptr;

    AM_PluginInfo info{};
    getPluginInfo(&info);
    const std::string name = inModuleName ? inModuleName : list->myModuleName;
    const size_t slash = name.find('/');
    int kind = kPresetsFolderKind;
    std::string product = info.componentName;
    // For a module list, a name such as "Osc/Saw" looks in the presets folder of the product
    // "Saw". A plain "Osc" uses the modules folder and, further down, the sub-directory named
    // after the list.
    if (list->myFlag == ModulePresetList::kModuleList) {
        if (slash != std::string::npos)
            product = name.substr(slash + 1);
        else
            kind = kModulesFolderKind;
    } else if (list->myFlag == ModulePresetList::kTuningList) {
        kind = kTuningFolderKind;
    }
    const AM_String maker(info.maker), productName(product.c_str());
    // The user's own folder first (its tags are written there), then what ships beside the
    // library, read only; without a folder beside the library the two are one.
    AM_Directory user, shipped;
    // A failure here is logged but doesn't end the scan: the user root is then left out and the
    // shipped folder serves alone.
    AM_FileErr err = user.setToUserFolder(kind, 2, &maker, &productName);
    if (err == 0 && kind == kModulesFolderKind)
        err = user.openSubDirectory(AM_String(list->myModuleName), true);
    AM_FileErr shippedErr = shipped.findSpecialFolder(kind, 2, &maker, &productName);
    if (shippedErr == 0 && kind == kModulesFolderKind)
        shippedErr = shipped.openSubDirectory(AM_String(list->myModuleName), false);
    // Both lookups may end at the same path. Without this comparison the same folder would be
    // scanned into two roots and its presets would show twice. A shipped folder also counts as
    // separate when there is no user folder to compare it with.
    const bool separate = shippedErr == 0 && (err != 0 || !(shipped.path() == user.path()));
    if (err != 0)
        AM_STD::debugLog("AM_FileErr %d AM_View_Interface::scanPresetFolders user", static_cast<int>(err));
    PresetFolder *userRoot = err == 0 ? scannedRoot(user, separate ? "User" : "Local") : nullptr;
    PresetFolder *shippedRoot = separate ? scannedRoot(shipped, "Local") : nullptr;
    // Only the root carries the mark. getWritablePresetFolder climbs from a sub-folder to its root
    // to read it.
    if (shippedRoot)
        shippedRoot->myShipped = true;
    // The user's root heads the chain, so falling back to the first folder, as
    // setCurrentPresetFolder does for null, lands in the user's presets when that root exists.
    list->presetFolders = userRoot ? userRoot : shippedRoot;
    if (userRoot && shippedRoot)
        userRoot->append(shippedRoot);
    if (!list->presetFolders)
        return;
    // Comes before the folder is made current, because that builds the items and applies the tags
    // to them.
    list->createTaggers();
    // Only patch lists look for an edition folder. Module and tuning lists pass null and open at
    // the shipped root, or at the user's when nothing is shipped.
    const bool patches = kind == kPresetsFolderKind && list->myFlag != ModulePresetList::kModuleList;
    setCurrentPresetFolder(openingFolder(shippedRoot, userRoot, patches ? info.productName : nullptr),
                           list->myModuleName);
}

PresetFolder *AM_View_Interface::getWritablePresetFolder(PresetFolder *inWanted, const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list)
        return nullptr;
    // Climbs back along the chain to the root at depth 0, which tells whether the wanted folder is
    // shipped. A null inWanted skips this and falls through to the user's root.
    PresetFolder *root = inWanted;
    while (root && root->myDepth > 0)
        root = root->myPrevious;
    if (inWanted && root && !root->myShipped)
        return inWanted;
    // The sub-folder is not carried over: a save aimed at "Local/Bass" goes to "User" itself, not
    // to a "User/Bass".
    for (PresetFolder *folder = list->presetFolders; folder; folder = folder->myNext)
        if (folder->myDepth == 0 && !folder->myShipped)
            return folder;
    return nullptr;
}

void AM_View_Interface::rescanPresetFolder(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list) {
        AM_STD::debugLog("no ModulePresetList to rescan...");
        return;
    }
    // Kept as text, because the scan on the next line deletes the folder that myCurrentFolder
    // points to.
    const std::string path = formatPresetFolderPath(list->myCurrentFolder);
    scanPresetFolders(list->myModuleName);
    // If the folder has vanished from disk this is null, and the list falls back to its first
    // folder.
    PresetFolder *folder = list->presetFolders ? list->presetFolders->findByPath(path.c_str()) : nullptr;
    setCurrentPresetFolder(folder, list->myModuleName);
}

bool AM_View_Interface::createPresetFolder(const char *inFolderName, const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list) {
        AM_STD::debugLog("no ModulePresetList to craete new folder into...");
        return false;
    }
    std::string name = inFolderName ? inFolderName : "";
    // Slashes and colons are turned into '_' before the checks, so a text like "a/b" makes one
    // folder "a_b" instead of a path of two.
    cleanPresetName(name);
    bool control = false;
    // The cast lets bytes of 0x80 and above through, so names in UTF-8 are accepted, while codes
    // below 0x20 and 0x7F are refused.
    for (char c : name)
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    PresetFolder *parent = getWritablePresetFolder(list->myCurrentFolder, list->myModuleName);
    if (name.empty() || name == "." || name == ".." || control || !parent) {
        AM_STD::debugLog("can't make a preset folder named '%s'", name.c_str());
        return false;
    }
    AM_Directory current(AM_String(parent->myPath));
    bool isFolder = false;
    // A folder that already exists counts as success and is just scanned in. If a plain file has
    // the name, createDirectory is still tried and its error decides.
    if (!current.exists(AM_String(name.c_str()), &isFolder) || !isFolder) {
        const AM_FileErr err = current.createDirectory(AM_String(name.c_str()));
        if (err != 0) {
            AM_STD::debugLog("AM_FileErr %d creating preset folder '%s'", static_cast<int>(err),
                             name.c_str());
            return false;
        }
    }
    // The rescan returns to the folder that was current before; the new folder appears in the tree
    // but is not opened.
    rescanPresetFolder(list->myModuleName);
    return true;
}

// Replaces the items with those of the current folder, so item pointers from before the call are
// no longer valid. It sends no message: stepPreset calls it for folder after folder, and the
// caller tells the views when done.
void AM_View_Interface::buildPresetItems(const char *inModuleName) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list)
        return;
    list->dropItems();
    PresetFolder *folder = list->myCurrentFolder;
    if (folder && folder->myFile) {
        PresetListItem *end = nullptr;
        // The filter depends on the list's kind, so each list sees just the files meant for it.
        AM_DirectoryIterator it(*folder->myFile, getPresetFilter(list->myFlag));
        while (AM_FileObject *entry = it.next()) {
            // Appending at the remembered end keeps the iterator's order without walking the list
            // for each file.
            auto *item = new PresetListItem(entry, folder);
            if (end)
                end->setNext(item);
            else
                list->myItems = item;
            end = item;
        }
    }
    list->applyTags();
}

// ---- Stepping ----------------------------------------------------------------------------------

void AM_View_Interface::nextPreset(const char *inModuleName) {
    stepPreset(inModuleName, true);
}

void AM_View_Interface::previousPreset(const char *inModuleName) {
    stepPreset(inModuleName, false);
}

// Looks for the neighbour in the current folder first, then folder by folder in the wanted
// direction, and loads what it finds. Next and previous share it, so both wrap and skip junk
// alike.
void AM_View_Interface::stepPreset(const char *inModuleName, bool inForward) {
    ModulePresetList *list = findPresetList(inModuleName);
    if (!list || !list->presetFolders)
        return;
    // Starts at 0 so that junk stays hidden when there is no view manager or nobody answers the
    // query.
    uint8_t showJunk = 0;
    if (myViewMan)
        myViewMan->notify(0, AM_Message_QueryShowJunk, 0, &showJunk);
    const bool junk = showJunk != 0;

    // The place is known only by name and suffix, not by pointer, since items are rebuilt often.
    // If that preset isn't in the current folder, stepping starts at the first item to show, in
    // either direction.
    PresetListItem *current =
        list->myLabel[0] ? doesPresetExist(list->myLabel, list->mySource, inModuleName) : nullptr;
    PresetListItem *found = nullptr;
    if (current)
        found =
            inForward ? current->getNext(junk) : PresetListItem::findPrevious(list->myItems, current, junk);
    else
        found = firstShown(list->myItems, junk);

    // On to the following (preceding) folders, wrapping, until one has an item to show.
    const int folders = PresetFolder::countFolders(list->presetFolders, true);
    // Remembered so that, after the search, it is clear whether the views need to be told of
    // another folder.
    PresetFolder *const start = list->myCurrentFolder;
    PresetFolder *folder = start;
    // The folder count bounds the loop, so folders without anything to show end the search instead
    // of running in circles. With a single folder, the step after its last preset wraps to the
    // folder itself and finds its first one.
    for (int step = 0; !found && folder && step < folders; ++step) {
        if (inForward) {
            folder = folder->myNext ? folder->myNext : list->presetFolders;
        } else {
            // The first folder has no predecessor, so stepping back from it continues at the last
            // one.
            PresetFolder *previous = PresetFolder::findPrevious(list->presetFolders, folder);
            folder = previous ? previous : PresetFolder::last(list->presetFolders);
        }
        // Set directly instead of through setCurrentPresetFolder, which would send the views a
        // message for every folder passed on the way.
        list->myCurrentFolder = folder;
        buildPresetItems(list->myModuleName);
        found = inForward ? firstShown(list->myItems, junk) : lastShown(list->myItems, junk);
    }
    if (folder != list->myCurrentFolder || folder != start)
        broadcastPresetMessage(AM_Message_PresetListChanged, inModuleName);
    if (!found)
        return;
    // The name moves on before the load, so if this file can't be loaded, the next step continues
    // behind it instead of meeting it again.
    setPresetName(found->myName, found->myExtension, inModuleName);
    loadPreset(found, inModuleName);
}

// ---- Loading -----------------------------------------------------------------------------------

bool AM_View_Interface::loadPreset(PresetListItem *inItem, const char *inModuleName) {
    if (!inItem || !inItem->myFile)
        return false;
    // The text lives only for this call; the loaders get plain pointers into it.
    FileText text;
    if (!readPresetFile(inItem->myFile, text))
        return false;
    ModulePresetList *list = findPresetList(inModuleName);
    const std::string remembered = list ? list->myLabel : "";
    // On failure the list keeps its previous name, and neither the host side nor the views are
    // told.
    if (!loadPresetData(list, inItem, inModuleName, text.bytes.get(), text.size))
        return false;

    bool keepName = false;
    // For a patch in "kpr" form, "PName" at 0 or below means that the current preset name stays.
    // It is read after the state has been set, so a value brought by the preset itself counts.
    // Without the parameter or its value, the file's name is taken.
    if (sameExtension(inItem->myExtension, "kpr") && (!inModuleName || !list || list->myFlag <= 1)) {
        const ParamInfo *named = findParameter("PCore", "PName");
        const void *value = named ? getParameterValue(named->id) : nullptr;
        float flag = 1;
        if (value)
            std::memcpy(&flag, value, sizeof flag);
        keepName = named && value && flag <= 0;
    }
    if (!keepName)
        setPresetName(inItem->myName, inItem->myExtension, inModuleName);
    // Comes after setPresetName, because the name passed on and the location stored in the patch
    // are both read from the list.
    if (isPatchList(inModuleName)) {
        const char *name = list ? list->myLabel : remembered.c_str();
        nativePresetChanged(name);
        storePresetLocation();
    }
    // The same message savePreset sends, so views handle a loaded and a saved preset through one
    // path.
    broadcastPresetMessage(AM_Message_PresetSaved, inModuleName);
    return true;
}

// Chooses the loader by the file's extension and hands over the state text inside it. inText must
// be terminated, as readPresetFile leaves it, since the tuning loader gets no length.
bool AM_View_Interface::loadPresetData(ModulePresetList *inList, PresetListItem *inItem,
                                       const char *inModuleName, const char *inText, int64_t inSize) {
    const char *extension = inItem->myExtension;
    if (AM_TuneFile::isExtensionSupported(extension)) {
        if (inModuleName && inList && inList->myFlag2 > 0)
            return loadTuning(inList, inText);
        return true;
    }
    if (sameExtension(extension, "kpr")) {
        setStateInfo(inText, static_cast<int>(inSize), inModuleName);
        // Sends the module's values through parameterChanged, so that its controls show them. The
        // base name is used because the list covers a family while the state went to one module:
        // "Osc3/Saw" refreshes "Osc3".
        if (inList && inList->myFlag == ModulePresetList::kModuleList) {
            const std::string base = moduleBaseName(inModuleName);
            AM_STD::debugLog("getModuleInfoL( inModuleName ) - %s", base.c_str());
            if (const ModuleInfo *module = findModuleInfoByPath(base.c_str()))
                refreshModuleParameters(module->moduleIndex);
        }
        return true;
    }
    if (sameExtension(extension, "fxp")) {
        int32_t chunkSize = 0;
        // Only a program that holds a chunk is accepted; every other result of the check is
        // refused before any state is set.
        const AM_FxpCheck check = checkFxProgram(inText, inSize, chunkSize);
        if (check != AM_FxpCheck::kChunk) {
            AM_STD::debugLog("not a program chunk file: %s (%d)", inItem->myName, static_cast<int>(check));
            AM_STD::debugLog("loading failed obviously.");
            return false;
        }
        // The state starts right behind the header, and its length is the one the check reported,
        // not the rest of the file.
        setStateInfo(inText + sizeof(AM_FxProgramHeader), chunkSize, inModuleName);
        return true;
    }
    if (sameExtension(extension, "vstpreset")) {
        AM_STD::debugLog("loading .vstpreset...");
        AM_VstPresetFile file;
        const AM_VstPresetCheck check = readVstPresetFile(inText, inSize, file);
        // The controller part is only logged; what gets loaded comes from the component part
        // below.
        if (file.controller.present) {
            AM_STD::debugLog("loading Steinberg::Vst::kControllerState...");
            AM_STD::debugLog("size: %d", static_cast<int>(file.controller.size));
        }
        int64_t offset = 0, length = 0;
        if (check == AM_VstPresetCheck::kOk) {
            AM_STD::debugLog("loading Steinberg::Vst::kComponentState...");
            AM_STD::debugLog("size: %d", static_cast<int>(file.component.size));
        }
        // The order matters: the component's offset and size are used only once the check has
        // passed. A file without a state text in its component is refused as well.
        if (check != AM_VstPresetCheck::kOk ||
            !findComponentStateText(inText + file.component.offset, file.component.size, offset, length)) {
            AM_STD::debugLog("refused .vstpreset %s (%d)", inItem->myName, static_cast<int>(check));
            AM_STD::debugLog("loading failed obviously.");
            return false;
        }
        // The offset found is relative to the component: with the component at byte 100 and its
        // text 12 bytes in, the state starts at inText + 112.
        setStateInfo(inText + file.component.offset + offset, static_cast<int>(length), inModuleName);
        return true;
    }
    AM_STD::debugLog("can't load a preset of the kind '%s'", extension);
    return false;
}

bool AM_View_Interface::loadTuning(ModulePresetList *inList, const char *inText) {
    const AM_TuneFile tuning("tun", inText);
    float notes[AM_TuneFile::kNoteCount];
    for (int note = 0; note < AM_TuneFile::kNoteCount; ++note)
        notes[note] = tuning.getTargetNote(note);
    const int target = inList->myFlag2;
    const ParamInfo *info = getParameterInfo(target);
    if (!info || paramValueType(*info) != k_complex || info->maxValue < kTuningBlockBytes) {
        AM_STD::debugLog("tuning target %d takes no 128 notes, skipped", target);
        return false;
    }
    setParameter(target, notes);
    AM_STD::debugLog("tuning successfully set!\n");
    return true;
}

// ---- Saving ------------------------------------------------------------------------------------

bool AM_View_Interface::saveSelectedModulePreset(const char *inName, bool inNoQuestion) {
    // Without a selected module the name is null, which makes this a save of the whole patch into
    // the first list.
    return savePreset(inName, mySelectedModule >= 0 ? mySelectedModuleName : nullptr, inNoQuestion);
}

// Runs in a fixed order: clean the name, find a folder, make the content, test the folder, ask
// about an existing file, write, then update the list. Each step that fails returns before the
// existing preset is touched.
bool AM_View_Interface::savePreset(const char *inName, const char *inModuleName, bool inNoQuestion) {
    std::string name = inName ? inName : "";
    // Cut to what a list item can hold, so the saved file can be found again under the name stored
    // in the list.
    if (name.size() >= PresetListItem::kNameSize)
        name.resize(PresetListItem::kNameSize - 1);
    if (const int changed = cleanPresetName(name))
        AM_STD::debugLog("Changed %d characters to '_': %s", changed, name.c_str());
    ModulePresetList *list = findPresetList(inModuleName);
    // A folder that ships beside the library is never written: the save goes to the user's own.
    PresetFolder *folder = list ? getWritablePresetFolder(list->myCurrentFolder, inModuleName) : nullptr;
    if (!folder) {
        AM_STD::debugLog("Can't save to non-existing preset folder...");
        return false;
    }
    if (name.empty()) {
        AM_STD::debugLog("can't save a preset without a name");
        return false;
    }

    // The content first: without any, no file is touched.
    std::string suffix;
    char *content = nullptr;
    int length = 0;
    bool updatesList = true;
    if (list->myFlag == ModulePresetList::kModuleList) {
        suffix = "kpr";
        content = getStateInfo(inModuleName, &length);
    } else if (list->myFlag == ModulePresetList::kTuningList) {
        suffix = "tun";
    } else if (myPresetFormat == kDevicePatchFormat) {
        // A device patch is an export: the file is written to the preset folder, but the list's
        // current name, items and stored location stay as they were.
        suffix = "repatch";
        updatesList = false;
        content = static_cast<char *>(exportDevicePatch(&length));
    } else if (myPresetFormat >= 1) {
        suffix = "kpr";
        content = getStateInfo(inModuleName, &length);
    } else {
        // Reached for formats below 1: the content is then program data, saved under the native
        // suffix.
        suffix = myNativeSuffix;
        content = static_cast<char *>(createFxpData(name.c_str(), &length));
    }
    // Takes over the buffer so that every return below releases it, with free() as the makers of
    // the content require.
    std::unique_ptr<char, decltype(&std::free)> owned(content, &std::free);
    if (!content || length <= 0) {
        AM_STD::debugLog("don't save anything for %s\n", suffix.c_str());
        return false;
    }

    const std::string fileName = name + "." + suffix;
    // The two parts are joined without a separator, so the folder's myPath has to end in one.
    const AM_String targetPath((std::string(folder->myPath) + fileName).c_str());
    // The native form serves the existence test and the backup, while the write takes targetPath
    // and converts it itself.
    const std::string target = AM_Platform::toNativePath(targetPath.chars());
    // Tested before the question, so the user isn't asked about replacing a file, and no backup is
    // made, in a folder that can't be written.
    if (!canCreateTemporary(targetPath)) {
        AM_STD::debugLog("No permission to save in preset directory");
        return false;
    }
    // Answer 0 cancels, 1 makes a backup first, and any other value replaces the file without one.
    // With no view manager to ask, the answer is 0 and the existing file stays. inNoQuestion
    // replaces it without asking and without a backup.
    if (nativeExists(target) && !inNoQuestion) {
        const int answer = myViewMan ? myViewMan->askPresetExists(name.c_str()) : 0;
        if (answer == 0)
            return false;
        if (answer == 1 && !backUpPreset(target))
            return false;
    }
    if (!AM_SettingsFile::writeWholeNative(targetPath,
                                           std::string_view(content, static_cast<size_t>(length)))) {
        AM_STD::debugLog(
            "Eeek, AM_FileErr occurred on AM_Directory->createFile( NameString, NewPreset, true )\n");
        return false;
    }

    if (list->myFlag != ModulePresetList::kModuleList && list->myFlag != ModulePresetList::kTuningList)
        nativePresetChanged(name.c_str());
    if (updatesList) {
        list->myCurrentFolder = folder; // where the new preset shows
        // Name and items are both renewed before the messages go out, so the views find the new
        // preset in the list and as the current one.
        setPresetName(name.c_str(), suffix.c_str(), inModuleName);
        buildPresetItems(inModuleName);
        broadcastPresetMessage(AM_Message_PresetListChanged, inModuleName);
        broadcastPresetMessage(AM_Message_PresetSaved, inModuleName);
        if (isPatchList(inModuleName))
            storePresetLocation();
    }
    return true;
}

// ---- The preset's place in the patch -----------------------------------------------------------

std::string AM_View_Interface::readTextParameter(const char *inKey) {
    const ParamInfo *info = findParameter("PCore", inKey);
    // Only a complex kind holds text, and its maxValue is then the size of the block in bytes, not
    // a limit on a value.
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1)
        return std::string();
    const auto *text = static_cast<const char *>(getParameterValue(info->id));
    // Copied at once, because the pointer may lead to scratch memory that the next read
    // overwrites. The length is bounded by the block, as a text that fills it may have no
    // terminator.
    return text ? std::string(text, strnlen(text, static_cast<size_t>(info->maxValue))) : std::string();
}

void AM_View_Interface::writeTextParameter(const char *inKey, const std::string &inText) {
    const ParamInfo *info = findParameter("PCore", inKey);
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1)
        return;
    // The whole block: the parameter copies its full size.
    std::vector<char> block(static_cast<size_t>(info->maxValue) + 1, 0);
    // The rest of the block stays zero, so nothing of a longer earlier text remains behind the new
    // one.
    AM_STD::copyCut(block.data(), static_cast<int>(info->maxValue), inText.c_str());
    setParameter(info->id, block.data());
}

void AM_View_Interface::storePresetLocation() {
    if (!myPresetLists)
        return;
    // Always the first list, whichever list was used last. addModulePresetList reads this path
    // back to reopen the folder.
    writeTextParameter("PFold", formatPresetFolderPath(myPresetLists->myCurrentFolder));
    // For the name "Bass" and the suffix "kpr" this stores "Bass.kpr". With no preset named yet it
    // is just ".", which getPresetFilePath reports as 0.
    writeTextParameter("PFile", std::string(myPresetLists->myLabel) + "." + myPresetLists->mySource);
}

int AM_View_Interface::getPresetFilePath(char *outText, int inCapacity, bool inKeepExtension) {
    if (!outText || inCapacity < 1)
        return 0;
    AM_STD::copyCut(outText, inCapacity, readTextParameter("PFile").c_str());
    const int length = static_cast<int>(std::strlen(outText));
    if (inKeepExtension)
        return length;
    // "a.kpr", the shortest name with a three-letter extension, has 5 characters. Anything shorter
    // returns 0, but outText keeps the uncut text.
    if (length < 5)
        return 0;
    // The last dot is the one that counts: "Bass v1.2.kpr" becomes "Bass v1.2" and returns 9. A
    // text without a dot is left whole and its length returned.
    char *dot = std::strrchr(outText, '.');
    if (!dot)
        return length;
    *dot = 0;
    return static_cast<int>(dot - outText);
}

// Sends through the root pane, or through the view manager itself while there is no pane. The
// module name travels as the message data, null for the patch list; the cast only fits it to
// notify, and receivers must not write to it.
void AM_View_Interface::broadcastPresetMessage(int32_t inMessage, const char *inModuleName) {
    if (!myViewMan)
        return;
    AM_Object *sender = myViewMan->getRootPane();
    if (!sender)
        sender = myViewMan;
    sender->notify(0, inMessage, 0, const_cast<char *>(inModuleName));
}

// ---- Device patch export -----------------------------------------------------------------------

namespace {

// The fields are sized for the names built below: the longest parameter name is "G11S16", 6
// characters and a terminator in 8 bytes.
struct DevicePatchRow {
    char module[8];
    char parameter[8];
    char property[32];
};
constexpr int kDevicePatchRows = 189;

// "Trem1" parameters and the device properties they map to: thirteen settings, then the gate of
// every step (G<g>S<s> to Gate<g>Step<s>, 11 gates of 16 steps).
const std::vector<DevicePatchRow> &devicePatchTable() {
    // Built once, on the first call, and shared by later exports, which walk it in this order.
    static const std::vector<DevicePatchRow> table = [] {
        static const char *const kSettings[][2] = {
            {"TBase", "TimeBase"}, {"TUnits", "TimeUnits"}, {"Phase", "Phase"}, {"Stereo", "ChannelOffset"},
            {"Sym", "Symmetry"},   {"Scale", "Scale"},      {"Wave", "Wave"},   {"Vmod", "GainLaw"},
            {"Vol", "Vol"},        {"Del", "Delay"},        {"Filt", "Filter"}, {"Gen", "Generator"},
            {"Stp", "Steps"}};
        std::vector<DevicePatchRow> rows;
        for (const auto &setting : kSettings) {
            DevicePatchRow row{};
            AM_STD::sprintv(row.module, "%s", "Trem1");
            AM_STD::sprintv(row.parameter, "%s", setting[0]);
            AM_STD::sprintv(row.property, "%s", setting[1]);
            rows.push_back(row);
        }
        // The steps run fastest, so the 13 settings are followed by G1S1 to G1S16 and then G2S1.
        // The order of the rows is the order of the values in the document.
        for (int gate = 1; gate <= 11; ++gate)
            for (int step = 1; step <= 16; ++step) {
                DevicePatchRow row{};
                AM_STD::sprintv(row.module, "%s", "Trem1");
                AM_STD::sprintv(row.parameter, "G%dS%d", gate, step);
                AM_STD::sprintv(row.property, "Gate%dStep%d", gate, step);
                rows.push_back(row);
            }
        return rows;
    }();
    return table;
}

} // namespace

void *AM_View_Interface::exportDevicePatch(int *outLength) {
    static_assert(kDevicePatchRows == 13 + 11 * 16, "the device patch maps 189 parameters");
    // Cleared first, so a failed export leaves a length of 0 along with the null result.
    if (outLength)
        *outLength = 0;
    std::string text = "<?xml version=\"1.0\"?>\n"
                       "<JukeboxPatch version=\"1.0\" >\n"
                       "\t<DeviceNameInEnglish>\n"
                       "\t\tTern T\n"
                       "\t</DeviceNameInEnglish>\n"
                       "\t<Properties deviceProductID=\"com.quillhaven.TernT\"  deviceVersion=\"0.0\" >\n"
                       "\t\t<Object name=\"custom_properties\" >\n";
    for (const DevicePatchRow &row : devicePatchTable()) {
        const ParamInfo *info = findParameter(row.module, row.parameter);
        // One missing parameter gives up the whole export, so no patch with gaps in its properties
        // is written.
        if (!info) {
            AM_STD::debugLog("can't find %s:%s", row.module, row.parameter);
            return nullptr;
        }
        const void *pointer = getParameterValue(info->id);
        float value = 0;
        if (pointer)
            std::memcpy(&value, pointer, sizeof value);
        // The fixed text of an entry takes 56 characters and the longest property,
        // "ChannelOffset", 13, so even a full number buffer fits.
        char line[160];
        const char *format = "\t\t\t<Value property=\"%s\"  type=\"number\" >\n\t\t\t\t%s\n\t\t\t</Value>\n";
        char number[48];
        if (paramValueType(*info) == k_int) {
            // Whole numbers are written counted from the minimum. The added 0.1 makes up for a
            // float just below its integer: 3.9999 with minimum 1 gives 3.0999 and is cut to 3,
            // not 2.
            AM_STD::sprintv(number, "%d", static_cast<int>(value + 0.1f - info->minValue));
        } else if (paramValueType(*info) == k_float) {
            // Other numbers are scaled to the range 0 to 1: 70 between 20 and 220 gives 50 / 200,
            // written as 0.250000. An empty range would divide by zero and is written as 0.
            const float span = info->maxValue - info->minValue;
            AM_STD::sprintv(number, "%.6f", span == 0 ? 0.0f : (value - info->minValue) / span);
        } else {
            // Complex kinds have no single number to write and get no entry in the document.
            continue;
        }
        AM_STD::sprintv(line, format, row.property, number);
        text += line;
    }
    text += "\t\t</Object>\n\t</Properties>\n</JukeboxPatch>";
    AM_STD::debugLog("%s", text.c_str());
    // Allocated with malloc because the caller releases it with free(). The copy includes the
    // terminator, but the reported length doesn't.
    auto *document = static_cast<char *>(std::malloc(text.size() + 1));
    if (!document)
        return nullptr;
    std::memcpy(document, text.c_str(), text.size() + 1);
    if (outLength)
        *outLength = static_cast<int>(text.size());
    return document;
}
