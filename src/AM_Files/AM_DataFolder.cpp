/*
 * Finds the folders that hold the product's data and steps into their sub-folders. The base is
 * either an alternate folder found next to the module, through a link or directly, or the system's
 * program files folder; the alternate folder stands for the product's own root, so the maker's
 * level is left out there. Folder requests pass through setToApplicationDir, which runs the search
 * and refreshes AM_UseAlternateDir, so that flag is read only after it. The stored paths are
 * shared between threads under one lock. While the alternate folder is in use, the user-folder
 * functions map paths inside it to a copy in the user's own folder.
 */
#include "AM_Files/AM_DataFolder.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_STD.h"
#include "platform/ModulePath.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"
#include "platform/KnownFolders.h"

const char *const kDataFolderName = "Kestrel2.data";
// Says whether the latest search found an alternate folder. It is atomic because the folder
// methods read it without holding theSearchLock.
std::atomic<bool> AM_UseAlternateDir{false};

namespace {

// The folder kinds' sub-folder names.
const char *const kDataName = "Data";
const char *const kPresetsName = "Presets";
const char *const kModulesName = "Modules";
const char *const kMetaAssignmentName = "MetaAssignment";
const char *const kTunefilesName = "Tunefiles";
const char *const kCCMapsName = "CCMaps";
const char *const kSupportName = "Support";
const char *const kVstName = "VST";

// Folder look-ups run on the host's and the editor's threads; the stored strings are shared.
std::mutex theSearchLock;
// The folder the searches found last; theApplicationDir below keeps the first one until a reset.
AM_String theAltDirPath;
AM_String theApplicationDir;

// Expects the product's backslash form and adds a separator only where none is there; an empty
// text becomes a single backslash.
AM_String withTrailingSeparator(std::string inProduct) {
    if (inProduct.empty() || inProduct.back() != '\\')
        inProduct += '\\';
    return AM_String(inProduct.c_str());
}

AM_String folderOfNative(const std::string &inNative) {
    return withTrailingSeparator(AM_Platform::fromNativeSeparators(inNative));
}

// The caller must hold theSearchLock. The flag is the real answer: when nothing is found, the
// returned path may still be the one from an earlier search.
AM_String searchAltDirLocked() {
    AM_STD::debugLog("TRYING TO RETRIEVE");
    AM_UseAlternateDir = false;
    const std::string library = AM_Platform::modulePath();
    const size_t slash = library.find_last_of('/');
    if (library.empty() || slash == std::string::npos)
        return theAltDirPath;
    // Keeps the slash, so "/opt/app/lib.so" gives "/opt/app/" and names can be appended directly.
    const std::string folder = library.substr(0, slash + 1);

    const std::string link = folder + kDataFolderName + ".lnk";
    if (AM_Platform::pathEntryExists(link.c_str())) {
        AM_STD::debugLog("Link found, HERE WE GO: %s", link.c_str());
        char target[512];
        const std::string product = AM_Platform::fromNativeSeparators(link);
        // The target buffer is both input and output of the link's resolution. A path of 511
        // characters just fits with its terminator; a longer one is not tried.
        if (product.size() < sizeof(target)) {
            std::memcpy(target, product.c_str(), product.size() + 1);
            if (resolveLinkTarget(target, sizeof(target))) {
                theAltDirPath = withTrailingSeparator(target); // already in the product's form
                AM_STD::debugLog("%s", AM_nativePath(theAltDirPath).c_str());
                AM_UseAlternateDir = true;
            }
        }
        if (!AM_UseAlternateDir)
            AM_STD::debugLog("WRONG Link %s", link.c_str());
    }
    const std::string beside = folder + kDataFolderName;
    // Tried only when the link gave nothing, so a working link wins over a folder of the same
    // name, and a broken link does not end the search.
    if (!AM_UseAlternateDir && AM_Platform::pathKind(beside.c_str()) != AM_Platform::kPathMissing) {
        theAltDirPath = folderOfNative(beside);
        AM_STD::debugLog("ALTERNATE_DIRECTORY, HERE WE GO: %s", AM_nativePath(theAltDirPath).c_str());
        AM_UseAlternateDir = true;
        AM_STD::debugLog("using ALTERNATE_DIRECTORY");
    } else if (!AM_UseAlternateDir) {
        AM_STD::debugLog("DOESN'T USE ALT LINK");
    }
    return theAltDirPath;
}

} // namespace

// Searches anew on each call and takes the lock itself, so code that already holds theSearchLock
// must call searchAltDirLocked instead; the mutex is not recursive.
AM_String getAltDirString() {
    std::lock_guard<std::mutex> lock(theSearchLock);
    return searchAltDirLocked();
}

void AM_resetDataFolderSearch() {
    std::lock_guard<std::mutex> lock(theSearchLock);
    theAltDirPath = AM_String();
    // Has to be cleared along with the rest, or alternateApplicationDir would go on handing out
    // the folder found first.
    theApplicationDir = AM_String();
    AM_UseAlternateDir = false;
}

AM_FileErr AM_Directory::setToSystemFolder(int inFolderId) {
    std::string path;
    const AM_FileErr err = AM_Platform::specialFolderPath(inFolderId, true, path);
    if (err != 0)
        return err;
    // Reached only on success, so a failed look-up leaves the directory's path as it was.
    setPath(folderOfNative(path));
    return 0;
}

namespace {

// The alternate folder when it is in use (false otherwise): filled once with the first one found,
// then kept for the process.
bool alternateApplicationDir(AM_String &outPath) {
    std::lock_guard<std::mutex> lock(theSearchLock);
    const AM_String alt = searchAltDirLocked();
    // Copied while the lock is held, so that the decision below belongs to this search.
    const bool alternate = AM_UseAlternateDir;
    AM_STD::debugLog("SApplicationDir(%s) AM_UseAlternateDir %d getAltDirString() %s", kDataFolderName,
                     alternate ? 1 : 0, AM_nativePath(alt).c_str());
    if (!alternate)
        return false;
    // Fewer than five characters counts as not yet filled. Every call searches again to learn
    // whether the folder is in use, but the path handed out stays the first one until
    // AM_resetDataFolderSearch.
    if (theApplicationDir.length() < 5)
        theApplicationDir = searchAltDirLocked();
    outPath = theApplicationDir;
    return true;
}

} // namespace

AM_FileErr AM_Directory::setToApplicationDir() {
    AM_String applicationDir;
    if (!alternateApplicationDir(applicationDir))
        return setToSystemFolder(AM_Platform::kFolderProgramFiles);
    setPath(applicationDir);
    return 0;
}

AM_FileErr AM_Directory::setToProductDir(const AM_String &inMaker, const AM_String &inProduct) {
    return productDir(inMaker, inProduct, true);
}

AM_FileErr AM_Directory::productDir(const AM_String &inMaker, const AM_String &inProduct, bool inCreate) {
    // Must come before the flag is tested, since this call sets it.
    AM_FileErr err = setToApplicationDir();
    if (err != 0)
        return err;
    if (AM_UseAlternateDir) {
        AM_STD::debugLog("going back from ProductApp Support");
        return 0;
    }
    // Without an alternate folder the path is base, maker, product; the second step is skipped
    // when the first fails.
    err = openSubDirectory(inMaker, inCreate);
    if (err == 0)
        err = openSubDirectory(inProduct, inCreate);
    return err;
}

AM_FileErr AM_Directory::setToSpecialFolder(int inKind, int inScope, const AM_String *inMaker,
                                            const AM_String *inProduct) {
    return specialFolder(inKind, inScope, inMaker, inProduct, true);
}

// Differs from setToSpecialFolder only in not asking for missing sub-folders to be created.
AM_FileErr AM_Directory::findSpecialFolder(int inKind, int inScope, const AM_String *inMaker,
                                           const AM_String *inProduct) {
    return specialFolder(inKind, inScope, inMaker, inProduct, false);
}

AM_FileErr AM_Directory::specialFolder(int inKind, int inScope, const AM_String *inMaker,
                                       const AM_String *inProduct, bool inCreate) {
    // Kinds 1 to 4 need both names, 5, 6, 8 and 12 the maker only, the rest neither. The check
    // comes before any pointer is followed and also applies when the alternate folder makes a name
    // unnecessary.
    const bool needsMaker = (inKind >= 1 && inKind <= 6) || inKind == 8 || inKind == 12;
    const bool needsProduct = inKind >= 1 && inKind <= 4;
    if ((needsMaker && !inMaker) || (needsProduct && !inProduct))
        return AM_Platform::kErrInvalidParameter;

    // Passes an earlier error on without opening anything, so nested calls stop at the first
    // failure. They read from the inside out: the innermost call is the upper folder.
    auto enter = [this, inCreate](AM_FileErr inErr, const char *inName) -> AM_FileErr {
        return inErr != 0 ? inErr : openSubDirectory(AM_String(inName), inCreate);
    };
    auto enterString = [this, inCreate](AM_FileErr inErr, const AM_String &inName) -> AM_FileErr {
        return inErr != 0 ? inErr : openSubDirectory(inName, inCreate);
    };
    AM_FileErr err = 0;
    switch (inKind) {
    case 1:
        return enter(productDir(*inMaker, *inProduct, inCreate), kDataName);
    case 2:
        err = setToApplicationDir();
        if (!AM_UseAlternateDir)
            err = enterString(err, *inMaker);
        // The product's folder lies below the presets here: maker, Presets, product. It stays in
        // the alternate folder too, where only the maker is dropped.
        return enterString(enter(err, kPresetsName), *inProduct);
    case 3:
    case 4:
        err = setToApplicationDir();
        if (AM_UseAlternateDir) {
            if (err == 0)
                AM_STD::debugLog("going back from ProductApp Support");
        } else {
            // Here the product comes above the last folder, and the alternate folder replaces both
            // levels.
            err = enterString(enterString(err, *inMaker), *inProduct);
        }
        return enter(err, inKind == 3 ? kModulesName : kMetaAssignmentName);
    case 5:
    case 6:
    case 8:
    case 12:
        err = setToApplicationDir();
        if (!AM_UseAlternateDir)
            err = enterString(err, *inMaker);
        // These kinds have no product level, so products of one maker share them; kinds 8 and 12
        // lead to the same folder.
        return enter(err, inKind == 5 ? kTunefilesName : inKind == 6 ? kCCMapsName : kSupportName);
    case 7:
        // The one kind that looks at inScope: 1 gives the documents folder, anything else the
        // public one. The alternate folder plays no part.
        return setToSystemFolder(inScope == 1 ? AM_Platform::kFolderDocuments
                                              : AM_Platform::kFolderPublicDocuments);
    case 9:
        return enter(setToApplicationDir(), kVstName);
    case 11:
        return setToSystemFolder(AM_Platform::kFolderDesktop);
    default:
        // Kinds without a folder, such as 0 and 10, leave the directory where it was and still
        // return 0.
        AM_STD::debugLog("setToSpecialFolder: no folder of kind %d", inKind);
        return 0;
    }
}

// ---- The user's own folder ------------------------------------------------------------------------

namespace {

const char *const kUserFolderName = "Kestrel2";

// The alternate folder's path when it is in use (product form, ending with a backslash), else
// empty.
AM_String alternateFolderInUse() {
    AM_String path;
    return alternateApplicationDir(path) ? path : AM_String();
}

// The user's copy of a path inside the alternate folder, or empty.
AM_String userCopyOf(const AM_String &inPath) {
    const AM_String alternate = alternateFolderInUse();
    if (alternate.isEmpty() || !inPath.chars())
        return AM_String();
    const std::u16string_view path(inPath.chars()), root(alternate.chars());
    // The path must be longer than the root, so the alternate folder itself has no copy. As the
    // root ends with a backslash, "D:\Alt2\a" does not pass for a path inside "D:\Alt\". The
    // comparison is exact, including case.
    if (path.size() <= root.size() || path.substr(0, root.size()) != root)
        return AM_String();
    AM_String copy;
    if (!AM_userFolder(copy))
        return AM_String();
    // Appends what follows the root: with root "D:\Alt\", "D:\Alt\Presets\a" adds "Presets\a". No
    // separator is put between, so the user folder's path has to end with one.
    copy.appendChars(path.data() + root.size(), int(path.size() - root.size()));
    return copy;
}

} // namespace

bool AM_userFolder(AM_String &outPath) {
    AM_Directory folder;
    // Starts from the system folder directly and not from setToApplicationDir, which could lead
    // back into the alternate folder. outPath is set only on success.
    if (folder.setToSystemFolder(AM_Platform::kFolderProgramFiles) != 0 ||
        folder.openSubDirectory(AM_String(kUserFolderName), true) != 0)
        return false;
    outPath = folder.path();
    return true;
}

AM_FileErr AM_Directory::setToUserFolder(int inKind, int inScope, const AM_String *inMaker,
                                         const AM_String *inProduct) {
    const bool userKind = (inKind >= 1 && inKind <= 6) || inKind == 8 || inKind == 12;
    // Without an alternate folder there is nothing to keep a user's copy of, so the ordinary
    // folder serves.
    if (!userKind || alternateFolderInUse().isEmpty())
        return setToSpecialFolder(inKind, inScope, inMaker, inProduct);
    if (inKind == 2 && !inProduct)
        return AM_Platform::kErrInvalidParameter;
    AM_String root;
    if (!AM_userFolder(root))
        return AM_Platform::kErrPathNotFound;
    setPath(root);
    // Indexed by kind. The null entries, 0 and 7, are ruled out by userKind, and 12 lies past the
    // end and is handled apart. The order below the root must match what specialFolder builds in
    // the alternate folder, or AM_userCopyPath would point to other places than this method.
    const char *const layout[] = {
        nullptr,        kDataName,   kPresetsName, kModulesName, kMetaAssignmentName,
        kTunefilesName, kCCMapsName, nullptr,      kSupportName};
    AM_FileErr err = openSubDirectory(AM_String(inKind == 12 ? kSupportName : layout[inKind]), true);
    if (err == 0 && inKind == 2)
        err = openSubDirectory(*inProduct, true);
    return err;
}

// Hands back the path unchanged when it has no user copy, so callers can pass any path through
// before writing.
AM_String AM_userCopyPath(const AM_String &inPath, bool inCreateFolder) {
    const AM_String copy = userCopyOf(inPath);
    if (copy.isEmpty())
        return inPath;
    if (inCreateFolder) {
        const std::string native = AM_Platform::toNativePath(copy.chars());
        const size_t slash = native.find_last_of('/');
        // Creates the folders above the file but not the file: "/a/b/c.txt" makes "/a/b". A slash
        // at position 0 leaves nothing to create.
        if (slash != std::string::npos && slash > 0)
            AM_Platform::createFolderPath(native.substr(0, slash));
    }
    return copy;
}

// The counterpart for reading: a copy made under AM_userCopyPath's name hides the original, and
// until one exists the original is read.
AM_String AM_readablePath(const AM_String &inPath) {
    const AM_String copy = userCopyOf(inPath);
    if (!copy.isEmpty() &&
        AM_Platform::pathKind(AM_Platform::toNativePath(copy.chars()).c_str()) != AM_Platform::kPathMissing)
        return copy;
    return inPath;
}
