#pragma once
// The native file layer: files and folders as objects, folder enumeration and shortcuts.
//
// Paths are AM_String texts in the product's form: backslash separators (a '/' given to a
// constructor becomes one), a folder's path always ends with a backslash. The platform layer
// turns them into native paths when it calls the system. Shortcuts are "NAME.lnk" entries that
// are symbolic links.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AM_Files/AM_String.h"
#include "foundation/AM_Object.h"

// A path of the file layer in the system's own form ('/' separators, UTF-8): for system calls
// and for whatever shows a path to a person (the log, messages).
std::string AM_nativePath(const AM_String &inPath);

// 0 for success, otherwise the Windows error number: 2 not found, 3 path not found, 5 access
// denied (also every failed file creation), 80 file exists, 183 folder exists.
using AM_FileErr = uint32_t;

class AM_FileObject : public AM_Object {
  public:
    enum Kind : int32_t { kUndetermined = 0, kFile = 1, kDirectory = 2 };

    AM_FileObject(const AM_String &inPath, int inKind);
    explicit AM_FileObject(int inKind = kUndetermined);
    AM_FileObject(const AM_FileObject &inOther); // path, kind, date flag and date
    AM_FileObject &operator=(const AM_FileObject &inOther);
    ~AM_FileObject() override;

    // "Directory" for a folder, "File" otherwise.
    const char *getName() const override;

    void getPath(AM_String &outPath) const { outPath = myPath; }
    const AM_String &path() const { return myPath; }
    // Replaces the path (a folder object keeps its trailing backslash); kind and date are read anew.
    void setPath(const AM_String &inPath);
    // The path up to the last backslash before its final character, with that backslash; out is
    // left as it was when there is none. Always 0.
    AM_FileErr getParentPath(AM_String &outPath) const;
    // The last component, a folder's name without its trailing backslash.
    void getFileName(AM_String &outName) const;
    // The stored kind, or asks the system: 2 folder, 1 anything else, 0 missing (asked again later).
    int getType() const;
    // Last-write date (UTC) packed as year << 16 | month << 8 | day, cached; 1 when it can't be read.
    uint32_t getDate() const;
    bool hasDateError() const;
    // Deletes a file, or an empty folder.
    AM_FileErr remove();

  protected:
    AM_String myPath;
    mutable int32_t myKind = kUndetermined;
    mutable int32_t myDateError = 0;
    mutable uint32_t myDate = 0;

  private:
    void normalisePath();
};

class AM_File : public AM_FileObject {
  public:
    AM_File();
    explicit AM_File(const AM_String &inPath);
    // A copy starts closed: one handle has one owner.
    AM_File(const AM_File &inOther);
    AM_File &operator=(const AM_File &inOther);
    // Takes over the other file's handle.
    AM_File(AM_File &&inOther) noexcept;
    AM_File &operator=(AM_File &&inOther) noexcept;
    // Closes a handle the caller left open.
    ~AM_File() override;

    // Opens the existing file (never creates it): 0 read, 1 write, 2 both. The first failure of
    // the process is shown to the user once ("t-ka Error 3").
    AM_FileErr open(int inMode);
    AM_FileErr close();
    bool isOpen() const;
    AM_FileErr readBytes(void *outBuffer, uint32_t inCount, uint32_t &outRead);
    AM_FileErr writeBytes(const void *inBuffer, uint32_t inCount, uint32_t &outWritten);
    // Origin 1 the end, 2 the current position, anything else the start.
    AM_FileErr seek(int64_t inPosition, int inOrigin);
    AM_FileErr tell(int64_t &outPosition);
    AM_FileErr size(int64_t &outSize);

  private:
    int myHandle;
};

class AM_Directory : public AM_FileObject {
  public:
    AM_Directory();
    explicit AM_Directory(const AM_String &inPath);

    // Whether folder + name exists (outIsDirectory may be null). A missing name without an
    // extension is tried again as the shortcut name + ".lnk", which counts as no folder.
    bool exists(const AM_String &inName, bool *outIsDirectory = nullptr);
    AM_FileErr createDirectory(const AM_String &inName);
    // Creates the sub-folder and moves this object into it.
    AM_FileErr createSubDirectory(const AM_String &inName);
    // Moves into the sub-folder: 80 when the name is something else, 2 when missing without create.
    AM_FileErr openSubDirectory(const AM_String &inName, bool inCreate);
    // Points out at folder + name when that is a file (0); a folder gives 2; a missing file is
    // created with create, else 2.
    AM_FileErr getFile(const AM_String &inName, AM_File &outFile, bool inCreate);
    // Creates the file (replacing an existing one with overwrite) and points out at it. Every
    // failure gives 5; the first of the process is shown to the user once ("t-ka Error 1").
    AM_FileErr createFile(const AM_String &inName, AM_File &outFile, bool inOverwrite);
    // Writes the shortcut folder + name + ".lnk" pointing at target.
    AM_FileErr createLink(const AM_String &inName, const AM_String &inTarget);
    // Moves to the parent folder (a root stays where it is).
    AM_FileErr goToParent();
    void getParent(AM_FileObject &outParent) const;

    // ---- The data folder and the well-known folders below it ----------------------------
    // A system folder by the shell's id (38 program files, 5 documents, 46 public documents,
    // 16 desktop), made when missing. The object stays unchanged on failure.
    AM_FileErr setToSystemFolder(int inFolderId);
    // The alternate folder beside the library when in use, else the program-files folder.
    AM_FileErr setToApplicationDir();
    // The application folder, then (unless alternate) its sub-folders maker and product.
    AM_FileErr setToProductDir(const AM_String &inMaker, const AM_String &inProduct);
    // Folder kinds 1 to 12 (see AM_DataFolder.cpp); others leave the object and return 0.
    AM_FileErr setToSpecialFolder(int inKind, int inScope, const AM_String *inMaker,
                                  const AM_String *inProduct);
    // The same folder with nothing made: 2 when a level is missing. For reading what ships beside
    // the library, which is never written.
    AM_FileErr findSpecialFolder(int inKind, int inScope, const AM_String *inMaker,
                                 const AM_String *inProduct);
    // Where the user's own files of a kind go and are found again (presets, module presets,
    // tunings, the support folder's MIDI map, settings, UI preferences and themes, the data
    // folder's GUI designs), made when missing. Without the alternate folder it is the kind's
    // folder (it lies in the user's data folder). The alternate folder ships beside the library
    // and is read, never written: its layout is repeated in the user's folder (AM_userFolder).
    // Kinds 7, 9 and 11 hold no user files: the kind's folder.
    AM_FileErr setToUserFolder(int inKind, int inScope, const AM_String *inMaker, const AM_String *inProduct);

  private:
    AM_FileErr specialFolder(int inKind, int inScope, const AM_String *inMaker, const AM_String *inProduct,
                             bool inCreate);
    AM_FileErr productDir(const AM_String &inMaker, const AM_String &inProduct, bool inCreate);
    void ensureTrailingSeparator();
    AM_String childPath(const AM_String &inName);
};

// Walks a folder in the order Windows lists it (names compared with letters folded to upper
// case), never yielding "." or "..". A shortcut "NAME.lnk" that resolves yields an object at its
// target: a folder for a folder, a file for a file. Every other entry is the folder's path and its
// name as one component: a backslash the name holds stays part of it (NativePath.h).
class AM_DirectoryIterator {
  public:
    // Returns true to accept the new object (which the iterator destroys otherwise).
    using Filter = bool (*)(AM_FileObject *inObject);

    explicit AM_DirectoryIterator(AM_FileObject &inFolder, Filter inFilter = nullptr);
    virtual ~AM_DirectoryIterator();
    AM_DirectoryIterator(const AM_DirectoryIterator &) = delete;
    AM_DirectoryIterator &operator=(const AM_DirectoryIterator &) = delete;

    // The next entry as a new object that the caller owns (AM_File or AM_Directory), or null.
    AM_FileObject *next();
    // Whether the entry next() returned last was reached through a link or a shortcut.
    bool lastWasLink() const { return myLastWasLink; }

  private:
    AM_FileObject &myFolder;
    Filter myFilter;
    bool myStarted = false;
    size_t myIndex = 0;
    bool myLastWasLink = false;
    // The platform's folder listing, read at the first next(); kept out of this header so that
    // file users don't see the platform layer.
    struct Listing;
    std::unique_ptr<Listing> myListing;
};

// If path names a shortcut, replaces it in place by the target's path (backslash form) and
// returns true; otherwise false and the path is left. A target that does not fit in
// inCapacity bytes (terminator included) is a failure, never a cut.
bool resolveLinkTarget(char *ioPath, size_t inCapacity = 260);

// What the plug-in's probe entries do (Function1, Function2, resolveShortcut): log a greeting, log
// a host's text, and resolve a shortcut to its target as native narrow text in a buffer that the
// next call overwrites (empty when the link can't be read).
void logLibraryGreeting();
void logHostText(const wchar_t *inText);
const char *resolveShortcutText(const wchar_t *inLinkPath);

// The two messages to the user ("t-ka Error 1" creating, "t-ka Error 3" opening) are logged and
// handed to the user-message sink at most once per process each; tests re-arm them.
enum class AM_FileMessage { CreateFailed, WriteFailed, OpenFailed };
void AM_showFileMessageOnce(AM_FileMessage inMessage, const AM_String &inPath);
void AM_rearmFileMessages();
