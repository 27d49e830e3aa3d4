#pragma once
#include <string>

#include "platform/KnownFolders.h"

// Well-known folders, asked for by the shell's folder ids (the table is in KnownFolders.h).
namespace AM_Platform {
// The folder's path without a trailing separator; false when it is unknown or missing. Nothing
// is created: the debug log only looks for a file the user made.
bool getSpecialFolder(int inFolderId, std::string &outPath);
} // namespace AM_Platform
