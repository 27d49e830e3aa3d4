/*
 * Gives open files a common face with cached content, formatted writing and scanning, and finds
 * the program's numbered files. The base class builds its text functions on the virtual content,
 * position and write calls, so they work for a real file and for the error file alike. A real file
 * caches its content on the first request; a write drops that cache, and the next request reads
 * the file again. The first failure sets a flag that is not cleared, and later calls return
 * neutral values. The file service turns a kind number and the names block into a folder and a
 * name, then opens the result through the same factory.
 */
#include "AM_Files/AM_FileService.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "foundation/AM_Assert.h"
#include "platform/NativeErrors.h"

namespace {

// Touching the content of a file that failed to open is a caller error. Debug builds stop there;
// a host must not go down for it, so release builds log and carry on with a neutral value.
void errorFileMisuse(const char *inOperation) {
#ifndef NDEBUG
    AM_ASSERT_MSG(false, "!hasError()");
#endif
    AM_STD::debugLog("AM_VirtualErrorFile::%s on a file that failed to open", inOperation);
}

} // namespace

// ---- AM_VirtualFile -----------------------------------------------------------------------

char AM_VirtualFile::charAt(int64_t inPosition) {
    if (hasError())
        return 0;
    const char *content = getContentBuffer();
    const int64_t size = getSize();
    // Loading the content or asking for the size can itself set the error flag, so it is tested
    // again before the bytes are used.
    if (!content || hasError())
        return 0;
    // With 10 bytes, -1 becomes 9, the last byte, while -11 becomes -1 and falls outside.
    const int64_t at = inPosition < 0 ? size + inPosition : inPosition;
    return (at >= 0 && at < size) ? content[at] : 0;
}

// The limit includes the terminator, so a text of inMaxLen characters is already too long. After a
// truncation the text is formatted a second time into a much larger buffer, just to report its
// length.
void AM_VirtualFile::fprintv(int inMaxLen, const char *inFormat, const AM_VarArgs &inArgs) {
    if (hasError() || inMaxLen <= 0)
        return;
    std::vector<char> text(static_cast<size_t>(inMaxLen));
    bool truncated = false;
    const int length = AM_STD::snprintf_va(text.data(), text.size(), inFormat, inArgs, &truncated);
    if (truncated) {
        // Measure the whole text for the message; the file gets nothing rather than half a line.
        std::vector<char> whole(static_cast<size_t>(inMaxLen) * 4 + 65536);
        const int wholeLength = AM_STD::snprintf_va(whole.data(), whole.size(), inFormat, inArgs);
        AM_STD::debugLog("fprintv: length exceeded maxLen!: %d >= %d", wholeLength, inMaxLen);
        return;
    }
    if (length > 0)
        write(text.data(), static_cast<uint32_t>(length));
}

int AM_VirtualFile::fscanv(const char *inFormat, AM_VarArgs &inTargets) {
    if (hasError())
        return 0;
    const char *content = getContentBuffer();
    if (!content)
        return 0;
    // The text to scan ends at the first zero byte, which may come before the file's size; a
    // position at or behind that byte scans nothing.
    const int64_t size = static_cast<int64_t>(std::strlen(content));
    const int64_t at = tell();
    if (at < 0 || at >= size)
        return 0;
    // The buffer starts at the beginning of the file, so the current position serves as the offset
    // into it.
    return AM_STD::SScanf_va(content + at, inFormat, inTargets);
}

// ---- AM_VirtualFile_AMFile ----------------------------------------------------------------

AM_VirtualFile_AMFile::AM_VirtualFile_AMFile(AM_File inFile, int inMode, AM_FileErr inInitialError)
    : myFile(std::move(inFile)), myMode(inMode), myError(inInitialError != 0) {
    // A file handed over already open is not opened again, so inMode then steers just this class's
    // own checks.
    if (!myError && !myFile.isOpen())
        myError = myFile.open(inMode) != 0;
    // An open file may arrive standing anywhere; work starts at its beginning.
    if (!myError)
        myError = myFile.seek(0, 0) != 0;
}

AM_VirtualFile_AMFile::~AM_VirtualFile_AMFile() {
    myFile.close();
}

// The swap hands over the memory block itself, so addresses into it hold.
void AM_VirtualFile_AMFile::dropContent() {
    // Kept until the next read of the content, so a caller's pointer outlives the write.
    myStaleContent.swap(myContent);
    // An empty myContent means "not cached". On a second write in a row the swap brings the older
    // buffer back, and without the clear it would be served as current content.
    myContent.clear();
}

int64_t AM_VirtualFile_AMFile::getSize() {
    if (myError)
        return 0;
    int64_t size = 0;
    if (myFile.size(size) != 0) {
        myError = true;
        return 0;
    }
    return size;
}

uint32_t AM_VirtualFile_AMFile::getDate(int inWhich) {
    if (myError || inWhich != 0)
        return 0;
    return myFile.getDate();
}

bool AM_VirtualFile_AMFile::seek(int64_t inPosition, int inOrigin) {
    if (myError)
        return true;
    // The result is inverted against the usual sense: true reports a failure, here and when the
    // flag was set before.
    if (myFile.seek(inPosition, inOrigin) != 0)
        myError = true;
    return myError;
}

int64_t AM_VirtualFile_AMFile::tell() {
    if (myError)
        return 0;
    int64_t position = 0;
    if (myFile.tell(position) != 0) {
        myError = true;
        return 0;
    }
    return position;
}

uint32_t AM_VirtualFile_AMFile::write(const char *inData, uint32_t inCount) {
    if (myError)
        return 0;
    uint32_t written = 0;
    if (myFile.writeBytes(inData, inCount, written) != 0)
        myError = true;
    // The cache goes even after a failed write, since part of the bytes may have reached the file.
    dropContent();
    return written;
}

// Reads the whole file from the start and then puts the position back, so loading doesn't disturb
// a caller's reading or writing. The content is cached until the next write.
char *AM_VirtualFile_AMFile::getContentBuffer() {
    if (myError)
        return myEmpty;
    if (!myContent.empty())
        return myContent.data();
    myStaleContent.clear();
    const int64_t size = getSize();
    if (myError)
        return myEmpty;
    // The limit also keeps the size within the 32-bit counts used for reading here and for writing
    // in flush.
    if (size > kMaxContentSize) {
        AM_STD::debugLog("file too large to load: %s", AM_nativePath(myFile.path()).c_str());
        myError = true;
        return myEmpty;
    }
    // The extra zero byte is the terminator. It also makes the buffer of an empty file one byte
    // long, so that file counts as cached too.
    myContent.assign(static_cast<size_t>(size) + 1, 0);
    int64_t position = 0;
    uint32_t got = 0;
    // The chain stops at the first failure, and a short read counts as one. The position may then
    // stay unrestored, which no longer matters because the flag blocks later use of it.
    if (myFile.tell(position) != 0 || myFile.seek(0, 0) != 0 ||
        myFile.readBytes(myContent.data(), static_cast<uint32_t>(size), got) != 0 ||
        got != static_cast<uint32_t>(size) || myFile.seek(position, 0) != 0)
        myError = true;
    return myContent.data();
}

bool AM_VirtualFile_AMFile::load() {
    // Mode 1 is write only, so there is nothing to read.
    if (myMode == 1)
        return false;
    getContentBuffer();
    return !myError;
}

// Writes the cached content, with the changes callers made in place, over the file from its start
// and then restores the position. The length can't change this way. The write drops the cache, so
// the next request for content reads the file again.
bool AM_VirtualFile_AMFile::flush() {
    if (myMode == 0 || myError)
        return false;
    const int64_t position = tell();
    const char *content = getContentBuffer();
    if (myError)
        return false;
    const int64_t size = getSize();
    // The results of both seeks can be ignored: a failure sets the flag, which makes the write
    // return 0 and is tested below.
    seek(0, 0);
    const uint32_t written = write(content, static_cast<uint32_t>(size));
    seek(position, 0);
    if (myError || written != static_cast<uint32_t>(size) || getSize() != size)
        myError = true;
    return !myError;
}

// ---- AM_VirtualErrorFile ------------------------------------------------------------------

int64_t AM_VirtualErrorFile::getSize() {
    errorFileMisuse("getSize");
    return 0;
}

uint32_t AM_VirtualErrorFile::getDate(int) {
    errorFileMisuse("getDate");
    return 0;
}

bool AM_VirtualErrorFile::seek(int64_t, int) {
    errorFileMisuse("seek");
    // True means that the seek failed.
    return true;
}

int64_t AM_VirtualErrorFile::tell() {
    errorFileMisuse("tell");
    return 0;
}

uint32_t AM_VirtualErrorFile::write(const char *, uint32_t) {
    errorFileMisuse("write");
    return 0;
}

char *AM_VirtualErrorFile::getContentBuffer() {
    errorFileMisuse("getContentBuffer");
    // Callers may change the buffer in place, so the terminator is set again on each call.
    myEmpty[0] = 0;
    return myEmpty;
}

AM_VirtualFilePtr makeVirtualFile(AM_File inFile, int inMode, AM_FileErr inInitialError) {
    return std::make_shared<AM_VirtualFile_AMFile>(std::move(inFile), inMode, inInitialError);
}

AM_VirtualFilePtr makeVirtualFileFromFile(AM_File inFile, int inMode) {
    return makeVirtualFile(std::move(inFile), inMode, 0);
}

AM_VirtualFilePtr makeVirtualErrorFile() {
    return std::make_shared<AM_VirtualErrorFile>();
}

// ---- AM_FileService -----------------------------------------------------------------------

namespace {

// One of the three 32-byte texts of the names block, never read past its field.
std::string nameAt(const char *inNames, int inIndex) {
    if (!inNames)
        return std::string();
    // The fields lie at offsets 0, 32 and 64. A name that fills all 32 bytes has no terminator,
    // hence the bounded length.
    const char *field = inNames + inIndex * AM_FileService::kNameSize;
    return std::string(field, strnlen(field, AM_FileService::kNameSize));
}

// The folder of a file-service kind; empty when it can't be reached, so nothing is ever written
// into a folder half-way down the path.
AM_String folderOf(const char *inNames, int inKind) {
    const AM_String product(nameAt(inNames, 0).c_str());
    const AM_String maker(nameAt(inNames, 2).c_str());
    AM_Directory folder;
    AM_FileErr err = 0;
    switch (inKind) {
    case 1:
        // Either step can set err, so a failure in the subfolder gives an empty path and not the
        // parent folder.
        err = folder.setToUserFolder(2, 0, &maker, &product);
        if (err == 0)
            err = folder.openSubDirectory(AM_String("MIDI Programs"), true);
        break;
    case 2:
        err = folder.setToUserFolder(8, 0, &maker, &product);
        break;
    // This path is put together from text alone and returned directly, so err plays no part in it.
    case 5: {
        const char *home = std::getenv("HOME");
        std::string path = home ? home : "";
        path += "/Library/Application Support/t-ka/";
        return AM_Directory(AM_String(path.c_str())).path();
    }
    case 6:
        err = folder.setToSpecialFolder(11, 0, &maker, &product);
        break;
    default:
        return AM_String();
    }
    return err == 0 ? folder.path() : AM_String();
}

AM_String fileNameOf(const char *inNames, int inKind) {
    switch (inKind) {
    case 1:
        return AM_String("Midi.Bank.Cache.txt");
    case 2: {
        // The maker (index 2) comes before the second name part (index 1): "abc" and "xyz" give
        // "com.abc.xyz.midiassign.txt".
        const std::string name = "com." + nameAt(inNames, 2) + "." + nameAt(inNames, 1) + ".midiassign.txt";
        return AM_String(name.c_str());
    }
    case 5:
        return AM_String("State.out.txt");
    case 6: {
        AM_String name(kDataFolderName);
        name.removeExtension();
        return name;
    }
    default:
        return AM_String();
    }
}

} // namespace

AM_SharedString AM_FileService::getFolder(const char *inNames, int inKind) {
    return std::make_shared<AM_String>(folderOf(inNames, inKind));
}

AM_SharedString AM_FileService::getFileName(const char *inNames, int inKind) {
    return std::make_shared<AM_String>(fileNameOf(inNames, inKind));
}

AM_VirtualFilePtr AM_FileService::openFile(const char *inNames, int inKind, bool inWrite, bool inCreate) {
    const AM_String folder = folderOf(inNames, inKind);
    const AM_String name = fileNameOf(inNames, inKind);
    AM_STD::debugLog("now opening %s, %s", AM_nativePath(folder).c_str(), AM_nativePath(name).c_str());
    AM_File file;
    // This start value stays when the folder or the name is empty, so an unknown kind also ends as
    // a file with its flag set.
    AM_FileErr err = AM_Platform::kErrPathNotFound;
    if (!folder.isEmpty() && !name.isEmpty()) {
        AM_Directory directory(folder);
        err = directory.getFile(name, file, inCreate);
    }
    // A failure here yields a real-file object with the flag set and not an AM_VirtualErrorFile,
    // so its content calls return neutral values without asserting.
    return makeVirtualFile(std::move(file), inWrite ? 2 : 0, err);
}
