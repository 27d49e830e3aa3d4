#pragma once
// Favourite and junk marks of presets. Each tag list is a small text file in the root folder of
// a preset list, named after the tag ("Favourites.db.txt", "Junk.db.txt"): a line beginning with
// a separator names a preset folder by its relative path, the lines after it the presets
// ("name.ext") tagged in that folder. A tag list is shared by every preset list with the same
// list and tag name; it is read once, written back whenever its tags change and when the last
// user releases it.
#include <cstdint>
#include <mutex>

#include "AM_Files/AM_FileObject.h"

struct TagNode {
    const char *text = nullptr;
    bool isFile = false;
    bool ownsText = false;
    TagNode *nextSibling = nullptr;
    TagNode *firstChild = nullptr;
};

class PresetTagger {
  public:
    static constexpr int kNameSize = 32;

    // Raises the shared count of acquisitions and returns the tag list for the list and tag
    // name, made (and its file read) on first use.
    static PresetTagger *acquire(const char *inListName, const char *inTagName, AM_FileObject *inRootFolder);
    // Lowers the shared count; at 0 every tag list is written and deleted.
    static void release(PresetTagger *inTagger);
    // Tag lists alive in the process (tests).
    static int liveCount();

    PresetTagger(const char *inListName, const char *inTagName, AM_FileObject *inRootFolder);
    virtual ~PresetTagger();
    PresetTagger(const PresetTagger &) = delete;
    PresetTagger &operator=(const PresetTagger &) = delete;

    // Adds a preset under a folder (a folder entry alone without a file name); copy keeps a heap
    // copy of the file name.
    void add(const char *inFolderPath, const char *inFileName, bool inCopyText);
    // Removes a preset's entry; true when there was one.
    bool remove(const char *inFolderPath, const char *inFileName);
    // This list's tag name when it holds the preset, else null.
    const char *find(const char *inFolderPath, const char *inFileName) const;
    // Writes the file when the tags changed since the last write (or deletes a tag file that
    // holds nothing).
    void save();

    const char *getListName() const { return myListName; }
    const char *getTagName() const { return myTagName; }
    bool hasChanged() const { return myChanged; }

  private:
    void read();
    void parse();
    TagNode *findFolder(const char *inFolderPath) const;
    void freeTree();

    // A copy of the root folder: the list that made this tag list may go before the others.
    AM_Directory myFolder;
    bool myHasFolder;
    AM_File myTagFile;
    char *myBuffer = nullptr;
    char myListName[kNameSize];
    char myTagName[kNameSize];
    TagNode *myTree = nullptr;
    bool myChanged = false;
    bool myFileExisted = false;
    PresetTagger *myNextTagger = nullptr;
};
