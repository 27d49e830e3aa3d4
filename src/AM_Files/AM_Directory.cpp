/*
 * Moves a folder object through the tree, looks up and creates entries below it, walks a folder's
 * entries and resolves shortcuts. Paths stay in product form while they are joined and become
 * native text at the platform calls. A move rewrites the object's own path and clears its cached
 * date, so names given afterwards refer to the new folder. The iterator takes one listing and
 * turns it, entry by entry, into new objects, following shortcuts to their targets on the way.
 */
#include <cstring>
#include <string>

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_STD.h"
#include "platform/NativeFiles.h"
#include "platform/NativeFolders.h"
#include "platform/NativePath.h"
#include "platform/Shortcuts.h"
#include "platform/TextConversion.h"

// A null text becomes an empty native path, so the converter never receives a null pointer.
std::string AM_nativePath(const AM_String &inPath) {
    return inPath.chars() ? AM_Platform::toNativePath(inPath.chars()) : std::string();
}

namespace {

AM_String withSuffix(const AM_String &inText, const char *inSuffix) {
    AM_String out(inText);
    out.appendNarrow(inSuffix);
    return out;
}

bool endsWithLnk(const std::string &inName) {
    // Without this test a short name would put the tail pointer before the start of the text.
    if (inName.size() < 4)
        return false;
    const char *tail = inName.c_str() + inName.size() - 4;
    // Setting bit 0x20 folds an ASCII capital to its small letter: 'L' (0x4C) becomes 'l' (0x6C),
    // so ".LNK" matches too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'k';
}

} // namespace

AM_Directory::AM_Directory() : AM_FileObject(kDirectory) {}

AM_Directory::AM_Directory(const AM_String &inPath) : AM_FileObject(inPath, kDirectory) {}

void AM_Directory::ensureTrailingSeparator() {
    const int length = myPath.length();
    // An empty path also gets the separator and becomes a lone backslash.
    if (length == 0 || myPath[length - 1] != u'\\')
        myPath.appendChar(u'\\');
}

// Repairs the separator in myPath itself, not just in the result, which is why the methods built
// on it can't be const. The name is appended as given, with no change of separators.
AM_String AM_Directory::childPath(const AM_String &inName) {
    ensureTrailingSeparator();
    AM_String path(myPath);
    path.append(inName);
    return path;
}

bool AM_Directory::exists(const AM_String &inName, bool *outIsDirectory) {
    const AM_String path = childPath(inName);
    const AM_Platform::PathKind kind = AM_Platform::pathKind(AM_nativePath(path).c_str());
    if (kind != AM_Platform::kPathMissing) {
        if (outIsDirectory)
            *outIsDirectory = kind == AM_Platform::kPathFolder;
        return true;
    }
    AM_String extension;
    // "Lead" is tried again as "Lead.lnk", but a name that already has an extension is not.
    if (!inName.getExtension(extension)) {
        // The shortcut file itself counts, not its target: it is an entry, and no folder.
        if (AM_Platform::pathEntryExists(AM_nativePath(withSuffix(path, ".lnk")).c_str())) {
            if (outIsDirectory)
                *outIsDirectory = false;
            return true;
        }
    }
    if (outIsDirectory)
        *outIsDirectory = false;
    return false;
}

AM_FileErr AM_Directory::createDirectory(const AM_String &inName) {
    return AM_Platform::createFolder(AM_nativePath(childPath(inName)).c_str());
}

AM_FileErr AM_Directory::createSubDirectory(const AM_String &inName) {
    const AM_FileErr err = createDirectory(inName);
    if (err != 0)
        return err;
    // Passing false keeps the two methods from calling each other without end: a folder that still
    // isn't found after its creation gives error 2.
    return openSubDirectory(inName, false);
}

AM_FileErr AM_Directory::openSubDirectory(const AM_String &inName, bool inCreate) {
    bool isDirectory = false;
    if (exists(inName, &isDirectory)) {
        // A name found only as a shortcut arrives here as no folder, so a shortcut to a folder
        // gives 80 and is not entered.
        if (!isDirectory)
            return AM_Platform::kErrFileExists;
        AM_String path = childPath(inName);
        path.appendChar(u'\\');
        myPath = path;
        // Zero means the date has not been read; a kept value would be the previous folder's date.
        myDate = 0;
        myDateError = 0;
        return 0;
    }
    return inCreate ? createSubDirectory(inName) : AM_Platform::kErrFileNotFound;
}

AM_FileErr AM_Directory::getFile(const AM_String &inName, AM_File &outFile, bool inCreate) {
    bool isDirectory = false;
    if (exists(inName, &isDirectory)) {
        if (isDirectory)
            return AM_Platform::kErrFileNotFound;
        outFile.setPath(childPath(inName));
        return 0;
    }
    return inCreate ? createFile(inName, outFile, false) : AM_Platform::kErrFileNotFound;
}

AM_FileErr AM_Directory::createFile(const AM_String &inName, AM_File &outFile, bool inOverwrite) {
    const AM_String path = childPath(inName);
    AM_Platform::FileHandle handle;
    if (AM_Platform::createFile(AM_nativePath(path).c_str(), inOverwrite, handle) != 0) {
        AM_showFileMessageOnce(AM_FileMessage::CreateFailed, path);
        return AM_Platform::kErrAccessDenied;
    }
    // Creation only makes the entry. The caller receives a path, not an open handle, and must call
    // open before reading or writing.
    AM_Platform::closeFile(handle);
    outFile.setPath(path);
    return 0;
}

AM_FileErr AM_Directory::createLink(const AM_String &inName, const AM_String &inTarget) {
    const AM_String link = withSuffix(childPath(inName), ".lnk");
    AM_STD::debugLog("Creating link from %s to %s", AM_nativePath(link).c_str(),
                     AM_nativePath(inTarget).c_str());
    return AM_Platform::createShortcut(AM_nativePath(link).c_str(), AM_nativePath(inTarget).c_str());
}

AM_FileErr AM_Directory::goToParent() {
    AM_String parent(myPath);
    // getParentPath leaves its argument alone when there is no parent, so starting from a copy of
    // myPath keeps a root where it is.
    getParentPath(parent);
    myPath = parent;
    ensureTrailingSeparator();
    myDate = 0;
    myDateError = 0;
    return 0;
}

void AM_Directory::getParent(AM_FileObject &outParent) const {
    AM_String parent(myPath);
    getParentPath(parent);
    // setPath keeps outParent a folder if it was one; otherwise its kind becomes undetermined and
    // is asked for on demand.
    outParent.setPath(parent);
}

// ---- Enumeration ------------------------------------------------------------------------

struct AM_DirectoryIterator::Listing {
    std::vector<AM_Platform::FolderEntry> entries;
};

// Holds a reference to the folder object, which must outlive the iterator. Nothing is read from
// disk yet.
AM_DirectoryIterator::AM_DirectoryIterator(AM_FileObject &inFolder, Filter inFilter)
    : myFolder(inFolder), myFilter(inFilter), myListing(std::make_unique<Listing>()) {}

// Defined here because destroying the unique_ptr needs the complete Listing type, which the header
// only declares.
AM_DirectoryIterator::~AM_DirectoryIterator() = default;

AM_FileObject *AM_DirectoryIterator::next() {
    // The path is taken afresh on every call while the names come from the first one, so moving
    // the folder object during a walk would join old names to a new path.
    AM_String folder(myFolder.path());
    const int length = folder.length();
    if (length == 0 || folder[length - 1] != u'\\')
        folder.appendChar(u'\\');
    if (!myStarted) {
        // Set before listing, so the folder is listed once even when that fails; later calls
        // continue in the same entries.
        myStarted = true;
        AM_Platform::listFolder(AM_nativePath(folder).c_str(), myListing->entries);
    }
    const std::vector<AM_Platform::FolderEntry> &entries = myListing->entries;
    while (myIndex < entries.size()) {
        // The index advances before the filter runs, so a rejected entry is not met again.
        const AM_Platform::FolderEntry &entry = entries[myIndex++];
        AM_String path(folder);
        path.appendNarrow(AM_Platform::fromNativeSeparators(entry.name).c_str());
        // Recorded before filtering: after a null result it describes the last entry examined,
        // even a rejected one.
        myLastWasLink = entry.isLink;
        AM_FileObject *object = nullptr;
        std::string target;
        // A link without the ".lnk" ending, or a shortcut that can't be read, fails this test and
        // keeps its own path in the branches below.
        if (entry.isLink && endsWithLnk(entry.name) &&
            AM_Platform::readShortcutTarget(AM_nativePath(path).c_str(), target, 511)) {
            // The kind follows the target: a shortcut to a preset is a file, not a folder.
            const AM_String targetPath(AM_Platform::fromNativeSeparators(target).c_str());
            // A target that no longer exists is not a folder either and so yields an AM_File.
            if (AM_Platform::pathKind(AM_nativePath(targetPath).c_str()) == AM_Platform::kPathFolder)
                object = new AM_Directory(targetPath);
            else
                object = new AM_File(targetPath);
        } else if (entry.kind == AM_Platform::kPathFolder) {
            object = new AM_Directory(path);
        } else {
            object = new AM_File(path);
        }
        if (!myFilter || myFilter(object))
            return object;
        delete object;
    }
    return nullptr;
}

// ---- Shortcuts and the work behind the plug-in's probe entries --------------------------------

bool resolveLinkTarget(char *ioPath, size_t inCapacity) {
    // A capacity of 0 would make inCapacity - 1 wrap round to the largest size_t.
    if (!ioPath || inCapacity == 0)
        return false;
    std::string target;
    if (!AM_Platform::readShortcutTarget(AM_Platform::toNativeSeparators(ioPath).c_str(), target,
                                         inCapacity - 1))
        return false;
    const std::string product = AM_Platform::fromNativeSeparators(target);
    // Copies the terminator too. The limit was applied to the native target, so this relies on the
    // separator change not lengthening the text.
    std::memcpy(ioPath, product.c_str(), product.size() + 1);
    return true;
}

void logLibraryGreeting() {
    AM_STD::debugLog("HELLO WORLD!");
}

void logHostText(const wchar_t *inText) {
    const AM_String text(inText ? inText : L"");
    // This logger's %S takes the address of an AM_String, not a wide character pointer.
    AM_STD::debugLog("Log: %S", &text);
}

const char *resolveShortcutText(const wchar_t *inLinkPath) {
    static char theTarget[260];
    // Emptied first, so a null argument or a failed read returns "" instead of the previous call's
    // target.
    theTarget[0] = 0;
    if (!inLinkPath)
        return theTarget;
    const AM_String link(inLinkPath);
    AM_STD::debugLog("Trying to resolve link called %s", AM_nativePath(link).c_str());
    std::string target;
    // The limit is 259 bytes, which with the terminator fills the 260-byte buffer exactly.
    if (AM_Platform::readShortcutTarget(AM_nativePath(link).c_str(), target, sizeof(theTarget) - 1)) {
        std::memcpy(theTarget, target.c_str(), target.size() + 1);
        const AM_String wide(theTarget);
        AM_STD::debugLog("What we found was: %S", &wide);
        AM_STD::debugLog("(equally): %s", static_cast<const char *>(theTarget));
    }
    return theTarget;
}
