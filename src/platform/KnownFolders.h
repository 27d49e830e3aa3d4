#pragma once
#include <string>

#include "platform/NativeErrors.h"

// The well-known folders the product asks the Windows shell for, by the shell's folder ids. Each
// comes from one table row: an environment variable that a user (or a test) sets to point it
// elsewhere, else a default under the XDG locations of the user's home (an XDG_*_DIR variable,
// else the entry of user-dirs.dirs, else the folder named below).
//
//   id  folder             variable                   default
//   38  program files      KESTREL_PROGRAM_FILES      $XDG_DATA_HOME, else ~/.local/share
//    5  user's documents   KESTREL_DOCUMENTS          XDG_DOCUMENTS_DIR, else ~/Documents
//   46  public documents   KESTREL_PUBLIC_DOCUMENTS   XDG_PUBLICSHARE_DIR, else ~/Public
//   16  desktop            KESTREL_DESKTOP            XDG_DESKTOP_DIR, else ~/Desktop
//
// Program files is the user's data folder on this system: the user's own files (presets,
// settings, UI preferences, designs) live below it when the data folder ships beside the library.
namespace AM_Platform {

enum SpecialFolderId {
    kFolderDocuments = 5,
    kFolderDesktop = 16,
    kFolderProgramFiles = 38,
    kFolderPublicDocuments = 46,
};

// The folder's native path, without a trailing separator. With create, missing levels are made
// (as the shell's create flag does). An unknown id gives 87, a home that can't be found 3.
NativeErr specialFolderPath(int inFolderId, bool inCreate, std::string &outPath);

// The environment variable that overrides a folder id, or null for an unknown id.
const char *specialFolderVariable(int inFolderId);

// Makes every missing level of a native path; 0 when the folder exists afterwards.
NativeErr createFolderPath(const std::string &inPath);

} // namespace AM_Platform
