/*
 * Joins several file systems into one tree and hides the paths that filters exclude. A public call
 * tests the filters where it needs them, looks for the deepest mount holding the path and passes
 * the call on with the path relative to that mount; without a mount it falls to this object's own
 * do... methods. The mounted file system repeats the same steps with its own filters and mounts,
 * so nesting works to any depth. The platform variant fills in the do... methods by placing paths
 * below a native root folder.
 */
#include "AM_Files/AM_Filesystem.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <string>

#include "foundation/AM_Assert.h"
#include "foundation/AM_STD.h"
#include "platform/NativeFiles.h"
#include "platform/NativeFolders.h"
#include "platform/NativePath.h"
#include "platform/TextConversion.h"

AM_FilesystemPtr AM_Filesystem::create() {
    return std::make_shared<AM_Filesystem>();
}

// A point inside an existing mount is handed down to that file system, so the order of mounting
// decides where an entry is kept. After "/a", a mount at "/a/b" is stored in the file system of
// "/a" as "b"; in the reverse order both stay here and findMount picks the deeper one.
void AM_Filesystem::mount(AM_FilePath inPoint, AM_FilesystemPtr inFilesystem) {
    AM_FilePath relative;
    const MountEntry holder = findMount(inPoint, relative);
    if (holder.filesystem)
        holder.filesystem->mount(relative, std::move(inFilesystem));
    else
        myMounts.push_back(MountEntry{inPoint, std::move(inFilesystem)});
}

void AM_Filesystem::addFilter(Filter inFilter) {
    // isExcluded calls the stored filters without testing them, so an empty one must not get in.
    if (inFilter)
        myFilters.push_back(inFilter);
}

bool AM_Filesystem::isExcluded(AM_FilePath inPath) const {
    bool excluded = false;
    for (Filter filter : myFilters)
        excluded = filter(inPath) || excluded; // every predicate is asked
    return excluded;
}

namespace {

// A mounted file system is asked with paths relative to its mount point, which carry no root
// ("folder\\Test2.kpr"), and mounts nested into it are stored that way too. Prefixes are
// therefore compared with both sides rooted, so a nested mount is found again.
AM_FilePath rooted(const AM_FilePath &inPath) {
    const char16_t *text = inPath.chars();
    if (text && text[0] == u'\\')
        return inPath;
    // The root already ends in a separator, so the join adds none: "a\b" becomes "\a\b", and an
    // empty path becomes the root itself.
    return AM_FilePath("/") / inPath;
}

bool isEmptyPath(const AM_FilePath &inPath) {
    return !inPath.chars() || inPath.chars()[0] == 0;
}

} // namespace

// Picks the mount with the most segments among those that contain the path. With mounts at "/a"
// and "/a/b", the path "/a/b/c" matches both, with 2 and 3 segments; the second wins and
// outRelative becomes "c". Without a match the returned entry has no filesystem, which callers
// test, and outRelative stays as it was.
AM_Filesystem::MountEntry AM_Filesystem::findMount(AM_FilePath inPath, AM_FilePath &outRelative) const {
    const AM_FilePath path = rooted(inPath);
    const MountEntry *best = nullptr;
    AM_FilePath bestPoint;
    int bestSegments = 0;
    for (const MountEntry &entry : myMounts) {
        if (isEmptyPath(entry.point))
            continue; // mounted again at an existing point: never chosen
        const AM_FilePath point = rooted(entry.point);
        const int segments = point.getNumSegments();
        // The strict comparison lets the earlier of two mounts at the same depth win.
        if (segments > bestSegments && path.hasPrefix(point)) {
            best = &entry;
            bestPoint = point;
            bestSegments = segments;
        }
    }
    if (!best)
        return MountEntry{};
    // Both sides are rooted here, so their segment counts fit together; the stored point may lack
    // the root and would then skip one segment too few.
    outRelative = AM_FilePath::relativeTo(bestPoint, path);
    return *best;
}

bool AM_Filesystem::exists(AM_FilePath inPath) {
    // Filters come before the mounts, so a filter set here also hides paths inside a mounted file
    // system.
    if (isExcluded(inPath))
        return false;
    AM_FilePath relative;
    const MountEntry holder = findMount(inPath, relative);
    return holder.filesystem ? holder.filesystem->exists(relative) : doExists(inPath);
}

bool AM_Filesystem::isDirectory(AM_FilePath inPath) {
    if (isExcluded(inPath))
        return false;
    AM_FilePath relative;
    const MountEntry holder = findMount(inPath, relative);
    return holder.filesystem ? holder.filesystem->isDirectory(relative) : doIsDirectory(inPath);
}

AM_VirtualFilePtr AM_Filesystem::open(AM_FilePath inPath, int inMode) {
    if (isExcluded(inPath)) {
        // Callers ask exists() or list first; a stray open must not take the host down.
#ifndef NDEBUG
        AM_ASSERT_MSG(false, "!isExcluded(p)");
#endif
        AM_STD::debugLog("AM_Filesystem::open of an excluded path %s", inPath.c_str('/'));
        return makeVirtualErrorFile();
    }
    AM_VirtualFilePtr file;
    AM_FilePath relative;
    const MountEntry holder = findMount(inPath, relative);
    if (holder.filesystem)
        file = holder.filesystem->open(relative, inMode);
    else
        doOpen(inPath, file, inMode);
    // doOpen leaves the pointer empty when it fails. Callers always get an object and need to test
    // just its error flag.
    return file ? file : makeVirtualErrorFile();
}

bool AM_Filesystem::replace(AM_FilePath inSource, AM_FilePath inTarget) {
    if (isExcluded(inSource) || isExcluded(inTarget))
        return false;
    AM_FilePath sourceRelative, targetRelative;
    const MountEntry source = findMount(inSource, sourceRelative);
    const MountEntry target = findMount(inTarget, targetRelative);
    // Two paths outside all mounts both have an empty filesystem here and so count as equal; they
    // go on to doReplace.
    if (source.filesystem != target.filesystem)
        return false; // a move across mounts could not be done in one step
    if (source.filesystem)
        return source.filesystem->replace(sourceRelative, targetRelative);
    return doReplace(inSource, inTarget);
}

std::vector<AM_FilePath> AM_Filesystem::list(AM_FilePath inPath) {
    std::vector<AM_FilePath> entries;
    AM_FilePath relative;
    const MountEntry holder = findMount(inPath, relative);
    if (holder.filesystem) {
        // The mounted file system answers in its own terms, so the mount point is put in front
        // again: "x" listed under "/a" becomes "\a\x".
        for (const AM_FilePath &entry : holder.filesystem->list(relative))
            entries.push_back(holder.point / entry);
    } else {
        doList(inPath, entries);
        listMounts(inPath, entries);
    }
    // Going backwards keeps the indexes still to be visited valid after an erase. The filters are
    // asked about the entries, not about the listed folder itself.
    for (size_t i = entries.size(); i-- > 0;)
        if (isExcluded(entries[i]))
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    return entries;
}

void AM_Filesystem::listMounts(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) const {
    // A mount point further down shows as the one entry directly below the listed folder.
    const AM_FilePath path = rooted(inPath);
    // Entries shown lie one segment below the listed folder. For "/" the depth is 2, so a mount at
    // "/a/b" with 3 segments is shown as "\a"; a second mount at "/a/c" adds nothing new.
    const int depth = path.getNumSegments() + 1;
    for (const MountEntry &entry : myMounts) {
        if (isEmptyPath(entry.point))
            continue;
        const AM_FilePath point = rooted(entry.point);
        // Points with fewer segments than the depth can't lie below the listed folder; this also
        // leaves out a mount at the folder itself.
        if (point.getNumSegments() < depth || !point.hasPrefix(path))
            continue;
        const AM_FilePath shown = point.getSubSegments(0, depth);
        if (std::find(ioList.begin(), ioList.end(), shown) == ioList.end())
            ioList.push_back(shown);
    }
}

// The defaults describe a file system without content of its own, so a plain AM_Filesystem serves
// purely as a holder of mounts and filters.
bool AM_Filesystem::doExists(AM_FilePath) {
    return false;
}
bool AM_Filesystem::doIsDirectory(AM_FilePath) {
    return false;
}
void AM_Filesystem::doOpen(AM_FilePath, AM_VirtualFilePtr &, int) {}
void AM_Filesystem::doList(AM_FilePath, std::vector<AM_FilePath> &) {}
bool AM_Filesystem::doReplace(AM_FilePath, AM_FilePath) {
    return false;
}

// The last segment decides: "a\.svn" matches, "a\.svn\entries" does not.
bool isSvnFolder(AM_FilePath inPath) {
    return inPath.filename() == AM_FilePath(".svn");
}

// ---- AM_PlatformFilesystem ----------------------------------------------------------------

AM_PlatformFilesystem::AM_PlatformFilesystem(const wchar_t *inRoot) : myRoot(inRoot ? inRoot : L"") {}
// A null root becomes an empty one, and joining to an empty root leaves the given path as it is.
AM_PlatformFilesystem::AM_PlatformFilesystem(const char *inRoot) : myRoot(inRoot ? inRoot : "") {}
AM_PlatformFilesystem::AM_PlatformFilesystem(const AM_String &inRoot) : myRoot(inRoot) {}

namespace {

struct NativeSplit {
    AM_Directory folder;
    AM_String name;
};

// Splits the joined path into its parent folder and last name, the form AM_Directory works with.
// Root "/data" with "songs\one.kpr" gives the folder "\data\songs" and the name "one.kpr". An
// empty path resolves to the root folder itself, as "data" within "\".
NativeSplit splitNative(const AM_FilePath &inRoot, const AM_FilePath &inPath) {
    const AM_FilePath native = inRoot / inPath;
    return NativeSplit{AM_Directory(native.parent_path().string()), native.filename().string()};
}

} // namespace

bool AM_PlatformFilesystem::doExists(AM_FilePath inPath) {
    NativeSplit split = splitNative(myRoot, inPath);
    return split.folder.exists(split.name);
}

bool AM_PlatformFilesystem::doIsDirectory(AM_FilePath inPath) {
    NativeSplit split = splitNative(myRoot, inPath);
    bool isDirectory = false;
    // Both parts are needed: the entry must exist and must also be a folder.
    return split.folder.exists(split.name, &isDirectory) && isDirectory;
}

// Reading takes an existing file and never creates one; any other mode goes through createFile and
// yields a file in mode 2. On failure outFile stays unset, which open turns into an error file.
void AM_PlatformFilesystem::doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int inMode) {
    NativeSplit split = splitNative(myRoot, inPath);
    AM_File file;
    if (inMode == kRead) {
        if (split.folder.getFile(split.name, file, false) == 0) {
            outFile = makeVirtualFile(std::move(file), 0, 0);
            return;
        }
        AM_STD::debugLog("Failed to open file %s", (myRoot / inPath).c_str('/'));
    } else {
        if (split.folder.createFile(split.name, file, true) == 0) {
            outFile = makeVirtualFile(std::move(file), 2, 0);
            return;
        }
        AM_STD::debugLog("Failed to create file %s", (myRoot / inPath).c_str('/'));
    }
}

void AM_PlatformFilesystem::doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) {
    namespace bfs = boost::filesystem;
    const AM_FilePath folder = myRoot / inPath;
    const std::string native = AM_Platform::toNativePath(folder.chars());
    boost::system::error_code error;
    std::vector<std::string> names;
    // With an error code the iterator reports failures there and doesn't throw. A folder that
    // can't be opened skips the loop; an error on the way ends it, and the names read so far are
    // still listed.
    bfs::directory_iterator it(bfs::path(AM_Platform::toSystemPath(native)), error);
    for (; !error && it != bfs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        AM_STD::debugLog("AM_PlatformFilesystem: can't list %s: %s", native.c_str(), error.message().c_str());
    // The directory iterator promises no order, so the names are sorted to give a stable list.
    std::sort(names.begin(), names.end(), AM_Platform::folderOrderLess);
    // Entries relative to the root: the listed folder's path below the root, then the name.
    for (const std::string &name : names) {
        // With the root "/data" and the listed folder "\data\songs" this gives "songs", and the
        // name is then joined to it, as in "songs\one.kpr".
        AM_FilePath entry = AM_FilePath::relativeTo(myRoot, folder);
        entry /= AM_FilePath(AM_Platform::fromNativeSeparators(name).c_str()); // one segment
        ioList.push_back(entry);
    }
}

bool AM_PlatformFilesystem::doReplace(AM_FilePath inSource, AM_FilePath inTarget) {
    const AM_FilePath source = myRoot / inSource, target = myRoot / inTarget;
    // The system call needs forward slashes, so the texts are converted here.
    const std::string sourceText = source.c_str('/'), targetText = target.c_str('/');
    const AM_Platform::NativeErr err = AM_Platform::replaceFile(sourceText.c_str(), targetText.c_str());
    if (err != AM_Platform::kErrNone)
        AM_STD::debugLog("Failed to replace file %s (%d)", targetText.c_str(), int(err));
    return err == AM_Platform::kErrNone;
}

std::shared_ptr<AM_PlatformFilesystem> makePlatformFilesystem(const char *inRoot) {
    return std::make_shared<AM_PlatformFilesystem>(inRoot);
}
