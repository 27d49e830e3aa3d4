#pragma once
// Where the data folder is. The library looks beside itself first: a shortcut
// "Kestrel2.data.lnk" that resolves wins, else an entry "Kestrel2.data"; that alternate folder is
// then the application folder. Otherwise the application folder is the system's program-files
// folder, below which every resource lives under the maker's and the product's names.
//
// What ships beside the library is read and never written: a user's own files go to the user's
// folder, the program-files folder (on this system the user's data folder, $XDG_DATA_HOME or
// ~/.local/share) and "Kestrel2", in the alternate folder's layout (AM_Directory::setToUserFolder).
#include <atomic>

#include "AM_Files/AM_String.h"

// The data folder's name beside the library.
extern const char *const kDataFolderName; // "Kestrel2.data"

// True while the alternate folder is in use; recomputed by every search.
extern std::atomic<bool> AM_UseAlternateDir;

// Searches the alternate folder beside the library and returns its path (backslash form, ending
// with a backslash), or the path stored by an earlier search when the library can't be found.
AM_String getAltDirString();

// Forgets the stored alternate path and the cached application folder (tests move the library).
void AM_resetDataFolderSearch();

// The user's own folder (product form, ending with a backslash), made when missing; false when
// the program-files folder can't be had.
bool AM_userFolder(AM_String &outPath);

// A file of the alternate folder (product form) as the user's own copy: the same path below the
// user's folder; any other path stays as it is. With create, the copy's folder is made.
AM_String AM_userCopyPath(const AM_String &inPath, bool inCreateFolder);

// The file to read for a path: the user's own copy where it exists, else the path itself.
AM_String AM_readablePath(const AM_String &inPath);
