/*
 * Wraps POSIX file calls so that they take product paths and answer with Windows error numbers.
 * Each function that takes a path converts it once with nativePath, makes its system call and
 * reads errno through lastError before anything else can overwrite it. Handles are plain
 * descriptors owned by the caller from a successful open until closeFile. The move, replace and
 * delete functions add checks where POSIX rules differ from the Windows ones.
 */
#include "platform/NativeFiles.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NativePath.h"

namespace AM_Platform {

namespace {

int openFlagsFor(int inAccess) {
    switch (inAccess) {
    case kAccessWrite:
        return O_WRONLY;
    case kAccessReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// A signal can interrupt open before it has done anything, so EINTR means try again. O_CLOEXEC
// keeps the descriptor from leaking into programs started later.
int openRetrying(const char *inPath, int inFlags, mode_t inMode = 0) {
    int fd;
    do {
        fd = ::open(inPath, inFlags | O_CLOEXEC, inMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string nativePath(const char *inPath) {
    return toSystemPath(inPath ? inPath : "");
}

} // namespace

NativeErr openExistingFile(const char *inPath, int inAccess, FileHandle &outHandle) {
    outHandle = kInvalidFile;
    const std::string path = nativePath(inPath);
    const int fd = openRetrying(path.c_str(), openFlagsFor(inAccess));
    if (fd < 0)
        return lastError(ErrTarget::File, path.c_str());
    struct stat info;
    // Opening a folder read-only succeeds on POSIX, so it has to be refused after the open.
    // Checking the descriptor rather than the path tests the very thing that was opened.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return kErrAccessDenied;
    }
    outHandle = fd;
    return kErrNone;
}

NativeErr createFile(const char *inPath, bool inOverwrite, FileHandle &outHandle) {
    outHandle = kInvalidFile;
    const std::string path = nativePath(inPath);
    // O_EXCL makes "must not exist" part of the open itself, so two processes can't both create
    // the same file. The 0666 mode is still reduced by the umask.
    const int flags = O_RDWR | O_CREAT | (inOverwrite ? O_TRUNC : O_EXCL);
    const int fd = openRetrying(path.c_str(), flags, 0666);
    if (fd < 0)
        return lastError(ErrTarget::File, path.c_str());
    outHandle = fd;
    return kErrNone;
}

NativeErr closeFile(FileHandle &ioHandle) {
    if (ioHandle == kInvalidFile)
        return kErrInvalidHandle;
    const int result = ::close(ioHandle);
    ioHandle = kInvalidFile;
    // On Linux the descriptor is gone even when close reports EINTR. Calling close again could hit
    // a number that another thread has just been given, so this counts as closed.
    return result == 0 || errno == EINTR ? kErrNone : lastError();
}

NativeErr readFile(FileHandle inHandle, void *outBuffer, uint32_t inCount, uint32_t &outRead) {
    outRead = 0;
    auto *bytes = static_cast<char *>(outBuffer);
    while (outRead < inCount) {
        // One read may return fewer bytes than asked, for instance from a pipe, so the rest is
        // requested until a read returns 0. Reaching the end early is no error: asking for 100
        // bytes of a 30-byte file gives kErrNone with outRead 30. After a failure outRead still
        // tells how many bytes arrived.
        const ssize_t got = ::read(inHandle, bytes + outRead, inCount - outRead);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (got == 0)
            break;
        outRead += static_cast<uint32_t>(got);
    }
    return kErrNone;
}

NativeErr writeFile(FileHandle inHandle, const void *inBuffer, uint32_t inCount, uint32_t &outWritten) {
    outWritten = 0;
    const auto *bytes = static_cast<const char *>(inBuffer);
    while (outWritten < inCount) {
        const ssize_t put = ::write(inHandle, bytes + outWritten, inCount - outWritten);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        outWritten += static_cast<uint32_t>(put);
    }
    return kErrNone;
}

NativeErr seekFile(FileHandle inHandle, int64_t inOffset, int inOrigin, int64_t *outPosition) {
    // Origins 1 and 2 are swapped against the usual SEEK_CUR and SEEK_END values, so inOrigin must
    // not be passed straight to lseek.
    const int whence = inOrigin == 1 ? SEEK_END : inOrigin == 2 ? SEEK_CUR : SEEK_SET;
    const off_t at = ::lseek(inHandle, static_cast<off_t>(inOffset), whence);
    if (at < 0)
        return lastError();
    if (outPosition)
        *outPosition = at;
    return kErrNone;
}

NativeErr tellFile(FileHandle inHandle, int64_t &outPosition) {
    outPosition = 0;
    // Moving by 0 from the current position (origin 2) reports the position without changing it.
    return seekFile(inHandle, 0, 2, &outPosition);
}

NativeErr fileSize(FileHandle inHandle, int64_t &outSize) {
    outSize = 0;
    struct stat info;
    if (::fstat(inHandle, &info) != 0)
        return lastError();
    outSize = info.st_size;
    return kErrNone;
}

PathKind pathKind(const char *inPath) {
    struct stat info;
    // Every stat failure counts as missing, a folder on the way that may not be searched included.
    if (::stat(nativePath(inPath).c_str(), &info) != 0)
        return kPathMissing;
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
}

bool isSymbolicLink(const char *inPath) {
    std::string path = nativePath(inPath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back(); // "link/" would name the link's target
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool pathEntryExists(const char *inPath) {
    std::string path = nativePath(inPath);
    // A trailing slash would make lstat follow the link, and a broken link would then look absent.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

NativeErr lastWriteDate(const char *inPath, FileDate &outDate) {
    outDate = FileDate();
    const std::string path = nativePath(inPath);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return lastError(ErrTarget::File, path.c_str());
    struct tm utc;
    const time_t seconds = info.st_mtime;
    if (!::gmtime_r(&seconds, &utc))
        return kErrInvalidParameter;
    // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is January
    // 2024.
    outDate.year = utc.tm_year + 1900;
    outDate.month = utc.tm_mon + 1;
    outDate.day = utc.tm_mday;
    return kErrNone;
}

NativeErr deleteFile(const char *inPath) {
    const std::string path = nativePath(inPath);
    // pathKind follows links, so a link to a folder needs the second test: it is an entry that
    // unlink can remove, and its target stays. Both helpers convert the path themselves and
    // therefore get inPath, not path.
    if (pathKind(inPath) == kPathFolder && !isSymbolicLink(inPath))
        return kErrAccessDenied;
    return ::unlink(path.c_str()) == 0 ? kErrNone : lastError(ErrTarget::File, path.c_str());
}

NativeErr removeFolder(const char *inPath) {
    const std::string path = nativePath(inPath);
    return ::rmdir(path.c_str()) == 0 ? kErrNone : lastError(ErrTarget::Folder, path.c_str());
}

NativeErr createFolder(const char *inPath) {
    const std::string path = nativePath(inPath);
    // The Folder target turns EEXIST into 183 rather than 80; a missing parent comes back as 3.
    return ::mkdir(path.c_str(), 0777) == 0 ? kErrNone : lastError(ErrTarget::Folder, path.c_str());
}

NativeErr copyFile(const char *inSource, const char *inTarget, bool inFailIfExists) {
    const std::string source = nativePath(inSource), target = nativePath(inTarget);
    const int in = openRetrying(source.c_str(), O_RDONLY);
    if (in < 0)
        return lastError(ErrTarget::File, source.c_str());
    struct stat info;
    if (::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(in);
        return kErrAccessDenied;
    }
    const int flags = O_WRONLY | O_CREAT | (inFailIfExists ? O_EXCL : O_TRUNC);
    // The mask keeps only the read, write and execute bits, without file type or set-id bits. The
    // mode matters only when this open creates the target, and the umask still applies.
    const int out = openRetrying(target.c_str(), flags, info.st_mode & 0777);
    if (out < 0) {
        // Taken before close, which could change errno.
        const NativeErr err = lastError(ErrTarget::File, target.c_str());
        ::close(in);
        return err;
    }
    NativeErr err = kErrNone;
    char buffer[65536];
    for (;;) {
        uint32_t got = 0, put = 0;
        err = readFile(in, buffer, sizeof(buffer), got);
        if (err != kErrNone || got == 0)
            break;
        err = writeFile(out, buffer, got, put);
        if (err != kErrNone)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result decides too, unless an
    // earlier error is already held.
    if (::close(out) != 0 && err == kErrNone)
        err = lastError();
    if (err != kErrNone)
        ::unlink(target.c_str()); // a half-copied file is worse than none
    return err;
}

NativeErr moveFile(const char *inSource, const char *inTarget, bool inAllowCopy) {
    const std::string source = nativePath(inSource), target = nativePath(inTarget);
    // renameat2 with "no replace" keeps the Windows rule that a move never overwrites.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return kErrNone;
    // After this block errno belongs to the plain rename, so the tests below work for either way
    // of renaming.
    if (errno == EINVAL || errno == ENOSYS) { // a file system without that flag
        struct stat info;
        // lstat lets a broken link count as an existing target.
        if (::lstat(target.c_str(), &info) == 0)
            return kErrAlreadyExists;
        if (::rename(source.c_str(), target.c_str()) == 0)
            return kErrNone;
    }
    // Answered here because lastError with the File target would give 80, not 183.
    if (errno == EEXIST)
        return kErrAlreadyExists;
    if (errno != EXDEV)
        return lastError(ErrTarget::File, source.c_str());
    if (!inAllowCopy)
        return kErrNotSameDevice;
    // copyFile gets the unconverted paths since it converts them itself; a second conversion would
    // turn a backslash inside a name into a separator. A folder isn't moved this way: copyFile
    // refuses it with 5.
    const NativeErr err = copyFile(inSource, inTarget, true);
    if (err != kErrNone)
        return err;
    return ::unlink(source.c_str()) == 0 ? kErrNone : lastError(ErrTarget::File, source.c_str());
}

NativeErr replaceFile(const char *inSource, const char *inTarget) {
    const std::string source = nativePath(inSource), target = nativePath(inTarget);
    // Checked first so that a folder as target gives 5, while a link to a folder is itself
    // replaced.
    if (pathKind(inTarget) == kPathFolder && !isSymbolicLink(inTarget))
        return kErrAccessDenied;
    return ::rename(source.c_str(), target.c_str()) == 0 ? kErrNone
                                                         : lastError(ErrTarget::File, source.c_str());
}

} // namespace AM_Platform
