#pragma once
// Where the data folder is. The library looks beside itself first: a shortcut
// "Kestrel2.data.lnk" that resolves wins, else an entry "Kestrel2.data"; that alternate folder is
// then the application folder. Otherwise the application folder is the system's program-files
// folder, below which every resource lives under the maker's and the product's names.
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
