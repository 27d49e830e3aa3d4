#pragma once
// Per-user settings files are written whole or not at all: the text goes into a temporary file
// beside the target, which then takes the target's place in one step. A crash or a full disk
// therefore leaves the previous file as it was, never an empty or half-written one.
#include <functional>
#include <string>
#include <string_view>

#include "AM_Files/AM_Filesystem.h"
#include "AM_Files/AM_String.h"

namespace AM_SettingsFile {

// Writes the file inPath of the file system with inWriter. The writer gets the open temporary
// file and returns false to give up; the target is then left untouched. True when the target now
// holds everything the writer wrote.
bool writeWhole(AM_Filesystem &inFilesystem, const AM_FilePath &inPath,
                const std::function<bool(AM_VirtualFile &)> &inWriter);

// The temporary file used for inPath: the same folder and name with ".tmp" appended.
AM_FilePath temporaryPath(const AM_FilePath &inPath);

// The same for a file of the native file layer (AM_File, AM_Directory), named by its whole path
// in the product's form (a folder path as AM_Directory keeps it, then the name). The bytes go
// into inPath + ".tmp", which then replaces the target (the platform's replaceFile); on any
// failure the temporary file is removed, the target is left as it was, and false comes back.
bool writeWholeNative(const AM_String &inPath, std::string_view inBytes);
// The writer appends the whole content to the text first; false gives up before any file is
// touched.
bool writeWholeNative(const AM_String &inPath, const std::function<bool(std::string &)> &inWriter);

// The temporary file used for inPath: inPath with ".tmp" appended.
AM_String temporaryNativePath(const AM_String &inPath);

} // namespace AM_SettingsFile
