#pragma once
#include <cstdint>

// The native file layer reports failures as the Windows error numbers that the product's callers
// were written against (they test 0, 2, 3, 5, 80 and 183). Every errno is translated here, in one
// place, so no caller ever sees an errno value.
namespace AM_Platform {

using NativeErr = uint32_t;

enum : NativeErr {
    kErrNone = 0,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotSameDevice = 17,
    kErrGeneralFailure = 31,
    kErrSharingViolation = 32,
    kErrFileExists = 80,
    kErrInvalidParameter = 87,
    kErrDiskFull = 112,
    kErrDirNotEmpty = 145,
    kErrAlreadyExists = 183,
    kErrFilenameTooLong = 206,
};

// What the failing call was making, for the one errno whose Windows answer depends on it:
// an existing file gives 80 to a file creation and 183 to a folder creation.
enum class ErrTarget { File, Folder };

// Maps an errno value; for ENOENT the path (native form) tells "file not found" (2) from "a folder
// on the way is missing" (3).
NativeErr errorFromErrno(int inErrno, ErrTarget inTarget = ErrTarget::File, const char *inPath = nullptr);

// errorFromErrno of the calling thread's current errno.
NativeErr lastError(ErrTarget inTarget = ErrTarget::File, const char *inPath = nullptr);

} // namespace AM_Platform
