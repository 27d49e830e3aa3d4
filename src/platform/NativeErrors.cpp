/*
 * Translates errno values into Windows error numbers with one switch, which lastError feeds with
 * the current errno. A caller must reach lastError before any other call that can change errno.
 */
#include "platform/NativeErrors.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace AM_Platform {

namespace {

bool parentFolderExists(const char *inPath) {
    const std::string path(inPath);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // relative to the current folder, which exists
    // For "/x" the part before the slash is empty, so the root is named outright.
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info;
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

NativeErr errorFromErrno(int inErrno, ErrTarget inTarget, const char *inPath) {
    switch (inErrno) {
    case 0:
        return kErrNone;
    case ENOENT:
        // With /a present but /a/b missing, opening /a/b gives 2 and opening /a/b/c gives 3.
        // Without a path the answer is 2. The stat behind this test may change errno, but inErrno
        // is already a copy.
        return (inPath && !parentFolderExists(inPath)) ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
        return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // Windows refuses to open a folder as a file with "access denied"
        return kErrAccessDenied;
    case EEXIST:
        return inTarget == ErrTarget::Folder ? kErrAlreadyExists : kErrFileExists;
    case ENOTEMPTY:
        return kErrDirNotEmpty;
    case ENOSPC:
    case EDQUOT:
        return kErrDiskFull;
    case EBADF:
        return kErrInvalidHandle;
    case EMFILE:
    case ENFILE:
        return kErrTooManyOpenFiles;
    case EXDEV:
        return kErrNotSameDevice;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return kErrSharingViolation;
    case ENAMETOOLONG:
        return kErrFilenameTooLong;
    case EINVAL:
        return kErrInvalidParameter;
    default:
        return kErrGeneralFailure;
    }
}

NativeErr lastError(ErrTarget inTarget, const char *inPath) {
    return errorFromErrno(errno, inTarget, inPath);
}

} // namespace AM_Platform
