#pragma once
// Per-user settings files are written whole or not at all: the text goes into a temporary file
// beside the target, which then takes the target's place in one step. A crash or a full disk
// therefore leaves the previous file as it was, never an empty or half-written one.
#include <functional>

#include "AM_Files/AM_Filesystem.h"

namespace AM_SettingsFile {

// Writes the file inPath of the file system with inWriter. The writer gets the open temporary
// file and returns false to give up; the target is then left untouched. True when the target now
// holds everything the writer wrote.
bool writeWhole(AM_Filesystem &inFilesystem, const AM_FilePath &inPath,
                const std::function<bool(AM_VirtualFile &)> &inWriter);

// The temporary file used for inPath: the same folder and name with ".tmp" appended.
AM_FilePath temporaryPath(const AM_FilePath &inPath);

} // namespace AM_SettingsFile
