#pragma once
// The virtual file system: paths independent of where the data lies ("/patches", "/support",
// "/data", "/module-patches"). A file system is a tree of mounts: a path goes to the file system
// mounted at its longest matching prefix, and exclusion predicates hide entries.
#include <memory>
#include <vector>

#include "AM_Files/AM_FilePath.h"
#include "AM_Files/AM_FileService.h"
#include "AM_Files/AM_String.h"

class AM_Filesystem;
using AM_FilesystemPtr = std::shared_ptr<AM_Filesystem>;

class AM_Filesystem {
  public:
    // Returns true to hide the path.
    using Filter = bool (*)(AM_FilePath inPath);

    struct MountEntry {
        AM_FilePath point;
        AM_FilesystemPtr filesystem; // null: no mount
    };

    // Open modes: read an existing file, or create it (emptying an existing one) for reading and
    // writing.
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;

    AM_Filesystem() = default;
    virtual ~AM_Filesystem() = default;
    AM_Filesystem(const AM_Filesystem &) = delete;
    AM_Filesystem &operator=(const AM_Filesystem &) = delete;

    static AM_FilesystemPtr create();

    // A point inside an existing mount is mounted inside that file system, at the rest of the path.
    void mount(AM_FilePath inPoint, AM_FilesystemPtr inFilesystem);
    void mount(const char *inPoint, AM_FilesystemPtr inFilesystem) {
        mount(AM_FilePath(inPoint), inFilesystem);
    }
    void addFilter(Filter inFilter);
    bool isExcluded(AM_FilePath inPath) const;
    // The mount whose point is a prefix of the path with the most segments (the first on a tie),
    // and the path relative to it; an entry without a file system when none holds the path.
    MountEntry findMount(AM_FilePath inPath, AM_FilePath &outRelative) const;

    bool exists(AM_FilePath inPath);
    bool isDirectory(AM_FilePath inPath);
    // Never null: a file nothing could open comes back as an AM_VirtualErrorFile. Opening an
    // excluded path is a caller error (asserts in debug builds, else logs and fails).
    AM_VirtualFilePtr open(AM_FilePath inPath, int inMode);
    AM_VirtualFilePtr open(const char *inPath, int inMode = kRead) {
        return open(AM_FilePath(inPath), inMode);
    }
    // Puts the file at inSource in the place of inTarget in one step (an existing target is
    // replaced), so a reader finds either the old file or the whole new one. Both paths must lie
    // in the same mounted file system. False when nothing was moved.
    bool replace(AM_FilePath inSource, AM_FilePath inTarget);
    // The entries of a folder as full paths of this file system, hidden ones removed.
    std::vector<AM_FilePath> list(AM_FilePath inPath);
    std::vector<AM_FilePath> list(const char *inPath) { return list(AM_FilePath(inPath)); }
    // Adds the mount points directly below the path, once each.
    void listMounts(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) const;

    // This file system's own answers for paths no mount holds. The base has no content.
    virtual bool doExists(AM_FilePath inPath);
    virtual bool doIsDirectory(AM_FilePath inPath);
    virtual void doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int inMode);
    virtual void doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList);
    virtual bool doReplace(AM_FilePath inSource, AM_FilePath inTarget);

  private:
    std::vector<MountEntry> myMounts;
    std::vector<Filter> myFilters;
};

// Hides version-control folders: every path whose last segment is ".svn".
bool isSvnFolder(AM_FilePath inPath);

// Paths below a native root folder (which need not exist).
class AM_PlatformFilesystem : public AM_Filesystem {
  public:
    explicit AM_PlatformFilesystem(const wchar_t *inRoot);
    explicit AM_PlatformFilesystem(const char *inRoot);
    explicit AM_PlatformFilesystem(const AM_String &inRoot);

    const AM_FilePath &getRoot() const { return myRoot; }

    bool doExists(AM_FilePath inPath) override;
    bool doIsDirectory(AM_FilePath inPath) override;
    // Mode 0 opens an existing file for reading; any other mode creates it anew for reading and
    // writing. A failure is logged and leaves the result empty.
    void doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int inMode) override;
    // The folder's entries relative to the root ("testfile.txt", "subfolder\\x.txt"), in Windows
    // order. A folder that can't be read is logged and lists what was read.
    void doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) override;
    bool doReplace(AM_FilePath inSource, AM_FilePath inTarget) override;

  private:
    AM_FilePath myRoot;
};

std::shared_ptr<AM_PlatformFilesystem> makePlatformFilesystem(const char *inRoot);

// Where the program's native folders are. The program's own factory answers with the data-folder
// kinds for the maker "t-ka"; the self-tests substitute their own.
class AM_FilesystemFactory {
  public:
    virtual ~AM_FilesystemFactory() = default;
    // Native folder paths, empty when the folder can't be reached.
    // The patches and support folders are the user's own (AM_Directory::setToUserFolder): they
    // take the user's files; the data folder is the one that ships.
    virtual AM_String getPatchesFolder(const char *inProduct); // folder kind 2
    virtual AM_String getSupportFolder(const char *inProduct); // folder kind 8
    virtual AM_String getDataFolder(const char *inProduct);    // folder kind 1

    // The program's file system: "/module-patches" (support folder of the first name), "/patches"
    // (patches folder, with "MIDI Programs" made in it), "/support" and "/data" of the product.
    static AM_FilesystemPtr createFilesystem(AM_FilesystemFactory &inFactory, const char *inFirstName,
                                             const char *inProductName);
    static AM_FilesystemPtr createFilesystem(const std::shared_ptr<AM_FilesystemFactory> &inFactory,
                                             const char *inFirstName, const char *inProductName) {
        return createFilesystem(*inFactory, inFirstName, inProductName);
    }
};

// The program's file system from its own factory.
AM_FilesystemPtr createFilesystem(const char *inFirstName, const char *inProductName);
