#pragma once
// The model under the editor's preset browser: a depth-first chain of preset folders found on
// disk, the chain of preset files of a folder, and one ModulePresetList per preset list (the whole
// patch, or one module's presets) with its tag lists and the copy and move of preset files.
#include <atomic>
#include <cstdint>

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_FolderWalk.h"

class PresetFolder;
class PresetTagger;

// File filters: a folder never passes; names are compared at their end, ignoring case.
bool isAnyPresetFile(AM_FileObject *inObject);    // aupreset, fxp, kpr, vstpreset
bool isNativePresetFile(AM_FileObject *inObject); // kpr
bool isTuningFile(AM_FileObject *inObject);       // tun
// Kinds 0 and 1 any preset, 2 native presets, 4 tuning files; other kinds: none (all entries).
AM_DirectoryIterator::Filter getPresetFilter(int inListKind);

class PresetListItem {
  public:
    static constexpr int kNameSize = 64;
    static constexpr int kExtensionSize = 12;
    enum : uint8_t { kTagNone = 0, kTagFavourite = 1, kTagJunk = 2 };

    // Takes the file object over.
    PresetListItem(AM_FileObject *inFile, PresetFolder *inFolder);
    virtual ~PresetListItem(); // deletes the rest of the chain
    PresetListItem(const PresetListItem &) = delete;
    PresetListItem &operator=(const PresetListItem &) = delete;

    virtual void setNext(PresetListItem *inNext);
    PresetListItem *getNext(bool inIncludeJunk) const;
    virtual int count(bool inIncludeJunk) const;
    virtual void selectAll(bool inSelect, bool inIncludeJunk);
    virtual bool isFavourite() const { return (myTags & 3) == kTagFavourite; }
    virtual bool isJunk() const { return (myTags & 3) == kTagJunk; }
    virtual void setFavourite(bool inOn);
    virtual void setJunk(bool inOn); // junk is never selected

    static PresetListItem *findPrevious(PresetListItem *inFirst, PresetListItem *inItem, bool inIncludeJunk);
    static PresetListItem *last(PresetListItem *inItem);

    AM_FileObject *myFile;
    PresetFolder *myFolder;
    char myName[kNameSize];
    char myExtension[kExtensionSize];
    bool mySelected = false;
    uint8_t myTags = kTagNone;
    char *myText = nullptr;
    PresetListItem *myNext = nullptr;
};

class PresetFolder {
  public:
    static constexpr int kNameSize = 64;
    static constexpr int kPathSize = 512;
    static constexpr int kMaxScanDepth = 8;

    // Takes the folder's file object over; the name defaults to the folder's own name.
    PresetFolder(AM_FileObject *inFile, int inDepth, const char *inName = nullptr);
    virtual ~PresetFolder(); // deletes the following folders, the items and the file object
    PresetFolder(const PresetFolder &) = delete;
    PresetFolder &operator=(const PresetFolder &) = delete;

    virtual void append(PresetFolder *inFolder);
    virtual PresetFolder *findByName(const char *inName);
    // "Root/Sub/Deeper": segment k names a folder of depth k, after the one found for k - 1.
    virtual PresetFolder *findByPath(const char *inPath);
    virtual void scanSubFolders(AM_FileObject *inFolder, PresetFolder *inChain, int inDepth);
    // Appends the folders below inFolder, depth first, to the chain. Each folder comes once, and a
    // link back into the tree is not followed; a tree past the limits is cut, with a log line.
    void scanFolder(AM_FileObject *inFolder, PresetFolder *inChain, int inDepth, int inMaxDepth,
                    const AM_FolderWalk::Limits &inLimits = AM_FolderWalk::kDefaultLimits);
    virtual void loadItems(int inListKind);
    virtual void dump();

    static int countFolders(PresetFolder *inFirst, bool inIncludeCollapsed);
    static PresetFolder *findPrevious(PresetFolder *inFirst, PresetFolder *inFolder);
    static PresetFolder *last(PresetFolder *inFolder);
    // Folders alive in the process.
    static int liveCount();

    AM_FileObject *myFile;
    char myName[kNameSize];
    char myPath[kPathSize];     // ends with a separator
    const char *myRelativePath; // into myPath: the key of the folder in tag files
    uint8_t myDepth;
    bool myCollapsed = false;
    bool myShipped = false; // a root beside the library: read, never written
    PresetListItem *myItems = nullptr;
    PresetFolder *myNext = nullptr;
    PresetFolder *myPrevious = nullptr;

  private:
    static std::atomic<int> theLiveCount;
};

class ModulePresetList {
  public:
    static constexpr int kNameSize = 32;
    // Kinds of list (myFlag): the patches (every preset file), a module's presets (the native
    // files) and tunings.
    static constexpr int kPatchList = 0;
    static constexpr int kModuleList = 2;
    static constexpr int kTuningList = 4;

    ModulePresetList(const char *inName, const char *inModuleName, int inFlag);
    virtual ~ModulePresetList(); // releases its tag lists, then deletes the next list, folders and items
    ModulePresetList(const ModulePresetList &) = delete;
    ModulePresetList &operator=(const ModulePresetList &) = delete;

    void append(ModulePresetList *inList);
    static ModulePresetList *find(ModulePresetList *inFirst, const char *inModuleName);

    // Copies (or moves) the files named one per line into the target folder, keeping their tags
    // and making names unique (" 1", " 2", ... before the extension).
    void copyFiles(const char *inFileList, PresetFolder *inTarget, bool inMove);

    // Tags (Favourites, Junk).
    void createTaggers();
    void tagPreset(PresetListItem *inItem, const char *inTagName, bool inOn);
    void tagSelected(const char *inTagName, bool inOn);
    const char *findTag(PresetListItem *inItem) const;
    void applyTags();
    // Deletes the items (to be read again); the folders stay.
    void dropItems() {
        delete myItems;
        myItems = nullptr;
    }

    char myName[kNameSize];
    char myModuleName[kNameSize];
    ModulePresetList *myNextList = nullptr;
    PresetFolder *presetFolders = nullptr;
    PresetFolder *myCurrentFolder = nullptr;
    PresetListItem *myItems = nullptr;
    char myLabel[64];
    char mySource[16];
    int32_t myFlag;
    int32_t myFlag2 = 0;
    PresetTagger *myJunkTagger = nullptr;
    PresetTagger *myFavouritesTagger = nullptr;
};
