#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/NativeErrors.h"

// Files and folders on this platform, shaped after what the product's file layer expects of the
// Windows kernel: paths arrive as UTF-8 in the product's backslash form (or already native) and are
// turned into native paths here (NativePath.h); results are Windows error numbers (NativeErrors.h).
namespace AM_Platform {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Access of openExistingFile: 0 read, 1 write, 2 read and write.
enum FileAccess { kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2 };

// Opens a file that must already exist (never creates one). A folder is refused with 5.
NativeErr openExistingFile(const char *inPath, int inAccess, FileHandle &outHandle);
// Creates a file for reading and writing: with overwrite an existing one is emptied, without it an
// existing one fails with 80.
NativeErr createFile(const char *inPath, bool inOverwrite, FileHandle &outHandle);
// Closes the handle and marks it invalid; closing an invalid handle fails with 6.
NativeErr closeFile(FileHandle &ioHandle);
// Read and write loop until the count is done or the file ends; the out count is set first to 0.
NativeErr readFile(FileHandle inHandle, void *outBuffer, uint32_t inCount, uint32_t &outRead);
NativeErr writeFile(FileHandle inHandle, const void *inBuffer, uint32_t inCount, uint32_t &outWritten);
// Origin 1 is the end, 2 the current position, anything else the start (Windows numbering).
NativeErr seekFile(FileHandle inHandle, int64_t inOffset, int inOrigin, int64_t *outPosition = nullptr);
NativeErr tellFile(FileHandle inHandle, int64_t &outPosition);
NativeErr fileSize(FileHandle inHandle, int64_t &outSize);

// What a path names, following symbolic links: 0 nothing, 1 a file (anything not a folder), 2 a folder.
enum PathKind { kPathMissing = 0, kPathFile = 1, kPathFolder = 2 };
PathKind pathKind(const char *inPath);
bool isSymbolicLink(const char *inPath);
// Whether an entry of that name exists, a broken symbolic link included (the link is not followed).
bool pathEntryExists(const char *inPath);

// The last-write date in UTC.
struct FileDate {
    int year = 0, month = 0, day = 0;
};
NativeErr lastWriteDate(const char *inPath, FileDate &outDate);

NativeErr deleteFile(const char *inPath);   // files only; a folder gives 5
NativeErr removeFolder(const char *inPath); // empty folders only
NativeErr createFolder(const char *inPath); // one level; an existing entry gives 183
// Copies a file's bytes and permission bits; with failIfExists an existing target gives 80.
NativeErr copyFile(const char *inSource, const char *inTarget, bool inFailIfExists);
// Renames without replacing (an existing target gives 183); across devices it copies and deletes
// when allowed, else fails with 17.
NativeErr moveFile(const char *inSource, const char *inTarget, bool inAllowCopy);
// Puts a file in the place of another in one step (an existing target is replaced, never left
// half-written); both must lie on the same device.
NativeErr replaceFile(const char *inSource, const char *inTarget);

} // namespace AM_Platform
