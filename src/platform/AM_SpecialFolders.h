#pragma once
#include <string>

// Well-known folders, asked for by the shell's folder ids.
namespace AM_Platform {
constexpr int kFolderDesktop = 16;

// The folder's path without a trailing separator; false when it is unknown or missing.
// Desktop: $KESTREL_DESKTOP when set, else $XDG_DESKTOP_DIR, else $HOME/Desktop.
bool getSpecialFolder(int inFolderId, std::string &outPath);
} // namespace AM_Platform
