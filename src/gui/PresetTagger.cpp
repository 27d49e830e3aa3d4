/*
 * Keeps tag lists in memory as a two-level tree, folders with their tagged files below them, and
 * moves each between that tree and a text file. acquire finds or builds a list on one process-wide
 * chain; building runs read and parse, which fill the tree through add. Callers use add, remove
 * and find, and save turns the tree back into text. One count covers the whole chain, so the
 * release that brings it to 0 takes down all lists together.
 */
#include "gui/PresetTagger.h"

#include <cstring>
#include <string>

#include "foundation/AM_Chain.h"
#include "foundation/AM_STD.h"
#include "gui/PresetText.h"

namespace {

std::mutex theChainLock;
PresetTagger *theChain = nullptr;
int theAcquisitions = 0;
int theLiveTaggers = 0;

// Folder keys written on another system may use the other separator.
bool sameFolderKey(const char *inA, const char *inB) {
    // The loop stops at the end of the shorter key, and the comparison after it rejects a key that
    // is only the beginning of the other: "/Bass" does not match "/Bass/Deep".
    for (; *inA && *inB; ++inA, ++inB)
        if (*inA != *inB && !(PresetText::isSeparator(*inA) && PresetText::isSeparator(*inB)))
            return false;
    return *inA == *inB;
}

char *heapCopyOf(const char *inText) {
    const size_t length = std::strlen(inText);
    char *copy = new char[length + 1];
    std::memcpy(copy, inText, length + 1);
    return copy;
}

void freeNode(TagNode *inNode) {
    while (inNode) {
        TagNode *next = inNode->nextSibling;
        freeNode(inNode->firstChild);
        if (inNode->ownsText)
            delete[] inNode->text;
        delete inNode;
        inNode = next;
    }
}

// Without a copy the node only refers to the caller's text, which must then outlive the node;
// ownsText tells freeNode which case it has.
TagNode *newNode(const char *inText, bool inIsFile, bool inCopy) {
    TagNode *node = new TagNode;
    node->text = inCopy ? heapCopyOf(inText) : inText;
    node->ownsText = inCopy;
    node->isFile = inIsFile;
    return node;
}

AM_String tagFileName(const char *inTagName) {
    AM_String name(inTagName);
    name.appendNarrow(".db.txt");
    return name;
}

} // namespace

PresetTagger *PresetTagger::acquire(const char *inListName, const char *inTagName,
                                    AM_FileObject *inRootFolder) {
    std::lock_guard<std::mutex> lock(theChainLock);
    ++theAcquisitions;
    PresetTagger *end = nullptr;
    for (PresetTagger *tagger = theChain; tagger; tagger = tagger->myNextTagger) {
        // Stored names are cut to 31 bytes by copyField, so only 31 are compared; otherwise a
        // longer name would never match its own list. A null name counts as the empty one.
        if (std::strncmp(tagger->myListName, inListName ? inListName : "", kNameSize - 1) == 0 &&
            std::strncmp(tagger->myTagName, inTagName ? inTagName : "", kNameSize - 1) == 0)
            return tagger;
        end = tagger;
    }
    // Built with the lock held, so a second caller with the same names waits for the file to be
    // read and then finds this list. inRootFolder matters only here.
    PresetTagger *tagger = new PresetTagger(inListName, inTagName, inRootFolder);
    if (end)
        end->myNextTagger = tagger;
    else
        theChain = tagger;
    return tagger;
}

void PresetTagger::release(PresetTagger *) {
    PresetTagger *chain = nullptr;
    {
        std::lock_guard<std::mutex> lock(theChainLock);
        if (theAcquisitions > 0)
            --theAcquisitions;
        if (theAcquisitions > 0)
            return;
        if (!theChain) {
            AM_STD::debugLog("deleting non-exitent taglist");
            return;
        }
        // The chain is detached under the lock and deleted after the lock is given up, so writing
        // the files does not hold up other callers. An acquire in the meantime starts a new chain.
        chain = theChain;
        theChain = nullptr;
    }
    delete chain; // each tag list writes its file, then deletes the next one
}

int PresetTagger::liveCount() {
    std::lock_guard<std::mutex> lock(theChainLock);
    return theLiveTaggers;
}

PresetTagger::PresetTagger(const char *inListName, const char *inTagName, AM_FileObject *inRootFolder)
    : myFolder(inRootFolder ? inRootFolder->path() : AM_String()), myHasFolder(inRootFolder != nullptr) {
    ++theLiveTaggers;
    PresetText::copyField(myListName, sizeof(myListName), inListName);
    PresetText::copyField(myTagName, sizeof(myTagName), inTagName);
    read();
}

PresetTagger::~PresetTagger() {
    // Saving comes first because parsed nodes still point into myBuffer, which the next line
    // frees. freeTree may come later, since it touches only text that a node owns.
    save();
    delete[] myBuffer;
    // The rest of the chain, one after another.
    deleteChainAfter(myNextTagger, &PresetTagger::myNextTagger);
    freeTree();
    --theLiveTaggers;
}

void PresetTagger::freeTree() {
    freeNode(myTree);
    myTree = nullptr;
}

void PresetTagger::read() {
    myTree = nullptr;
    myFileExisted = false;
    if (!myHasFolder)
        return;
    AM_Directory folder(myFolder.path());
    const AM_String name = tagFileName(myTagName);
    if (!folder.exists(name))
        return;
    const AM_FileErr err = folder.getFile(name, myTagFile, false);
    if (err != 0) {
        AM_STD::debugLog("PresetTagger e: %d", static_cast<int>(err));
        return;
    }
    myFileExisted = true;
    int64_t size = 0;
    // Files of 16 MiB or more are not loaded. The buffer is zeroed and one byte longer than the
    // file, so the text is terminated even after a short read.
    if (myTagFile.open(0) == 0 && myTagFile.size(size) == 0 && size >= 0 && size < (16 << 20)) {
        myBuffer = new char[static_cast<size_t>(size) + 1]();
        uint32_t got = 0;
        myTagFile.readBytes(myBuffer, static_cast<uint32_t>(size), got);
    }
    myTagFile.close();
    if (myBuffer)
        parse();
    // parse fills the tree through add, which sets myChanged; without this reset save would
    // rewrite a list nobody touched.
    myChanged = false;
}

void PresetTagger::parse() {
    const char *folder = nullptr;
    bool reportedCarriageReturn = false;
    char *line = myBuffer;
    // Line ends are overwritten with zeros in place, so each line becomes a string inside the
    // buffer and its node needs no copy. The second half of a "\r\n" pair yields an empty line,
    // which is skipped. The loop ends at the first zero byte, so the padding written by save is
    // not read as text.
    for (char *p = myBuffer; *p; ++p) {
        if (*p != '\n' && *p != '\r')
            continue;
        if (*p == '\r' && p[1] == '\n' && !reportedCarriageReturn) {
            AM_STD::debugLog("Found carriare return at %s", static_cast<const char *>(p));
            reportedCarriageReturn = true;
        }
        *p = 0;
        if (*line) {
            // A folder line only sets the key for the lines after it; add makes the node with the
            // first file. File lines before any folder line are dropped.
            if (PresetText::isSeparator(*line))
                folder = line;
            else if (folder)
                add(folder, line, false);
        }
        line = p + 1;
    }
    // A last line without a line end is not taken.
}

TagNode *PresetTagger::findFolder(const char *inFolderPath) const {
    for (TagNode *node = myTree; node; node = node->nextSibling)
        if (sameFolderKey(node->text, inFolderPath))
            return node;
    return nullptr;
}

// New entries go to the end of their sibling list, which keeps the order of the file. A file
// already present returns before myChanged is set, so a duplicate causes no write.
void PresetTagger::add(const char *inFolderPath, const char *inFileName, bool inCopyText) {
    if (!inFolderPath)
        return;
    TagNode *folder = findFolder(inFolderPath);
    if (!folder) {
        folder = newNode(inFolderPath, false, inCopyText);
        if (!myTree) {
            myTree = folder;
        } else {
            TagNode *end = myTree;
            while (end->nextSibling)
                end = end->nextSibling;
            end->nextSibling = folder;
        }
    }
    if (inFileName) {
        TagNode *end = nullptr;
        for (TagNode *file = folder->firstChild; file; file = file->nextSibling) {
            if (std::strcmp(file->text, inFileName) == 0)
                return;
            end = file;
        }
        TagNode *file = newNode(inFileName, true, inCopyText);
        if (end)
            end->nextSibling = file;
        else
            folder->firstChild = file;
    }
    myChanged = true;
}

bool PresetTagger::remove(const char *inFolderPath, const char *inFileName) {
    TagNode *folder = inFolderPath && inFileName ? findFolder(inFolderPath) : nullptr;
    if (!folder)
        return false;
    // link is the address of the pointer that leads to the current file, firstChild or the
    // previous nextSibling, so the first file needs no special case.
    TagNode **link = &folder->firstChild;
    for (TagNode *file = *link; file; link = &file->nextSibling, file = *link) {
        if (std::strcmp(file->text, inFileName) == 0) {
            *link = file->nextSibling;
            // freeNode would otherwise free the files after this one too.
            file->nextSibling = nullptr;
            freeNode(file);
            myChanged = true;
            return true;
        }
    }
    return false;
}

const char *PresetTagger::find(const char *inFolderPath, const char *inFileName) const {
    const TagNode *folder = inFolderPath && inFileName ? findFolder(inFolderPath) : nullptr;
    if (!folder)
        return nullptr;
    for (const TagNode *file = folder->firstChild; file; file = file->nextSibling)
        if (std::strcmp(file->text, inFileName) == 0)
            return myTagName;
    return nullptr;
}

void PresetTagger::save() {
    if (!myHasFolder)
        return;
    AM_Directory folder(myFolder.path());
    const AM_String name = tagFileName(myTagName);
    if (!myTree) {
        if (myFileExisted) {
            AM_STD::debugLog("deleting tag file");
            AM_File file;
            if (folder.getFile(name, file, false) == 0)
                file.remove();
            myFileExisted = false;
        }
        myChanged = false;
        return;
    }
    if (!myFileExisted) {
        AM_STD::debugLog("creating tag file");
        const AM_FileErr err = folder.getFile(name, myTagFile, true);
        if (err != 0) {
            AM_STD::debugLog("PresetTagger couldn't create file e: %d", static_cast<int>(err));
            myChanged = false;
            return;
        }
        myFileExisted = true;
    }
    if (!myChanged)
        return;
    if (myTagFile.path().isEmpty())
        folder.getFile(name, myTagFile, false);
    const AM_FileErr err = myTagFile.open(1);
    // When opening fails myChanged stays set, so the next save tries again.
    if (err != 0) {
        AM_STD::debugLog("PresetTagger couldn't write to file e: %d", static_cast<int>(err));
        return;
    }
    std::string text;
    for (const TagNode *node = myTree; node; node = node->nextSibling) {
        if (!node->firstChild)
            continue; // a folder without tagged presets is left out
        text += node->text;
        text += '\n';
        for (const TagNode *file = node->firstChild; file; file = file->nextSibling) {
            text += file->text;
            text += '\n';
        }
    }
    uint32_t written = 0;
    myTagFile.writeBytes(text.data(), static_cast<uint32_t>(text.size()), written);
    // The file keeps its length: what the old text held past the new one becomes zero bytes.
    int64_t size = 0;
    myTagFile.size(size);
    static const char kZeros[16] = {};
    // An old file of 40 bytes and a new text of 10 get 16 zeros at 10 and 14 more at 26. A new
    // text at least as long as the old one gets none.
    for (int64_t at = written; at < size; at += 16) {
        uint32_t put = 0;
        myTagFile.writeBytes(kZeros, static_cast<uint32_t>(size - at < 16 ? size - at : 16), put);
    }
    myTagFile.close();
    myChanged = false;
}
