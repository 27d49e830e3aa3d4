/*
 * Keeps a path together with its kind and date, which are read from the system on demand and
 * cached, and adds a file handle with a single owner. Paths given to a constructor or to setPath
 * are brought into product form first; setPath also drops the cached values. An AM_File must be
 * opened before its byte and position methods work, and it closes its handle on reopening,
 * assignment and destruction. Failed opens and creations also report to the user through two flags
 * shared by the whole process.
 */
#include "AM_Files/AM_FileObject.h"

#include <atomic>
#include <utility>

#include "foundation/AM_STD.h"
#include "platform/MessageSink.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

namespace {

// Both armed at load: each message reaches the user at most once per process.
std::atomic<bool> theCreateMessageArmed{true};
std::atomic<bool> theOpenMessageArmed{true};

std::string nativeOf(const AM_String &inPath) {
    return AM_Platform::toNativePath(inPath.chars());
}

} // namespace

void AM_showFileMessageOnce(AM_FileMessage inMessage, const AM_String &inPath) {
    const bool creating = inMessage == AM_FileMessage::CreateFailed;
    // Opening for reading and for writing share one flag, so after a failed read a failed write
    // shows nothing.
    std::atomic<bool> &armed = creating ? theCreateMessageArmed : theOpenMessageArmed;
    // The exchange tests and clears in one atomic step; when two threads fail together, only one
    // goes on to show the message.
    if (!armed.exchange(false))
        return;
    const char *format = nullptr;
    switch (inMessage) {
    case AM_FileMessage::CreateFailed:
        format = "file couldn't be created to %s - this is most likely a problem with file permissions.The "
                 "installation manual shows how to move the data directory into your Documents location.";
        break;
    case AM_FileMessage::WriteFailed:
        format = "file couldn't be written to %s - this is most likely a problem with file permissions. The "
                 "installation manual shows how to move the data directory into your Documents location.";
        break;
    case AM_FileMessage::OpenFailed:
        format = "file couldn't be opened %s - this is most likely a problem with file permissions. The "
                 "installation manual shows how to move the data directory into your Documents location.";
        break;
    }
    char text[2048];
    // The person reads the path in the system's own form.
    const std::string path = AM_nativePath(inPath);
    AM_STD::sprintv(text, format, path.c_str());
    const char *title = creating ? "t-ka Error 1" : "t-ka Error 3";
    AM_STD::debugLog("%s: %s", title, text);
    AM_Platform::postUserMessage(title, text);
}

void AM_rearmFileMessages() {
    theCreateMessageArmed = true;
    theOpenMessageArmed = true;
}

// ---- AM_FileObject ------------------------------------------------------------------------

AM_FileObject::AM_FileObject(const AM_String &inPath, int inKind)
    : AM_Object(Unhosted{}), myPath(inPath), myKind(inKind) {
    // Runs after myKind is set, because the kind decides whether a trailing backslash is added.
    normalisePath();
}

// The path stays empty and is not normalised, so even a folder object has no trailing backslash
// until a path is set or a child name is joined.
AM_FileObject::AM_FileObject(int inKind) : AM_Object(Unhosted{}), myKind(inKind) {}

AM_FileObject::AM_FileObject(const AM_FileObject &inOther)
    : AM_Object(Unhosted{}), myPath(inOther.myPath), myKind(inOther.myKind), myDateError(inOther.myDateError),
      myDate(inOther.myDate) {}

AM_FileObject &AM_FileObject::operator=(const AM_FileObject &inOther) {
    myPath = inOther.myPath;
    myKind = inOther.myKind;
    myDateError = inOther.myDateError;
    myDate = inOther.myDate;
    return *this;
}

AM_FileObject::~AM_FileObject() = default;

// A path that doesn't exist has an undetermined kind and is therefore named "File".
const char *AM_FileObject::getName() const {
    return getType() == kDirectory ? "Directory" : "File";
}

// "C:/Data" becomes "C:\Data\" for a folder and "C:\Data" for any other kind. An empty folder path
// becomes a single backslash.
void AM_FileObject::normalisePath() {
    if (!myPath.chars())
        myPath = AM_String();
    const int length = myPath.length();
    for (int i = 0; i < length; ++i)
        if (myPath[i] == u'/')
            myPath[i] = u'\\';
    if (myKind == kDirectory && (length == 0 || myPath[length - 1] != u'\\'))
        myPath.appendChar(u'\\');
}

void AM_FileObject::setPath(const AM_String &inPath) {
    const bool folder = myKind == kDirectory;
    myPath = inPath;
    // A file's kind is forgotten, so an AM_File pointed at a folder's path reports a folder at the
    // next getType. A folder object stays a folder whatever the path names.
    myKind = folder ? kDirectory : kUndetermined;
    myDateError = 0;
    myDate = 0;
    normalisePath();
}

AM_FileErr AM_FileObject::getParentPath(AM_String &outPath) const {
    const int length = myPath.length();
    if (length < 2)
        return 0;
    // Starting at length - 2 skips a trailing backslash. For "C:\Data\Lead\" (13 characters) the
    // search starts at 11 and finds the one at 7; the first 8 characters give "C:\Data\".
    const int slash = myPath.findLastFrom(u'\\', length - 2);
    if (slash < 0)
        return 0;
    AM_String parent;
    parent.appendSubstring(myPath, 0, slash + 1);
    outPath = parent;
    return 0;
}

void AM_FileObject::getFileName(AM_String &outName) const {
    int end = myPath.length();
    if (end > 0 && myPath[end - 1] == u'\\')
        --end;
    // For "C:\Data\Lead\" end is 12 and slash 7, so 4 characters from index 8 give "Lead". Without
    // a backslash slash is -1 and the name starts at index 0.
    const int slash = end > 0 ? myPath.findLastFrom(u'\\', end - 1) : -1;
    AM_String name;
    name.appendSubstring(myPath, slash + 1, end - slash - 1);
    outName = name;
}

int AM_FileObject::getType() const {
    // A known kind is returned without a look at the disk, so it doesn't notice an entry that was
    // replaced or deleted since.
    if (myKind != kUndetermined)
        return myKind;
    switch (AM_Platform::pathKind(nativeOf(myPath).c_str())) {
    case AM_Platform::kPathFolder:
        myKind = kDirectory;
        break;
    case AM_Platform::kPathFile:
        myKind = kFile;
        break;
    default:
        break;
    }
    return myKind;
}

uint32_t AM_FileObject::getDate() const {
    if (myDate != 0)
        return myDate;
    AM_Platform::FileDate date;
    if (AM_Platform::lastWriteDate(nativeOf(myPath).c_str(), date) != 0) {
        myDateError = 1;
        // A failure is cached as well: 1 is not 0, so the system isn't asked again until the path
        // changes. As a number it lies below every real packed date.
        myDate = 1;
    } else {
        // 15 March 2024 becomes 0x07E8030F. With the year in the highest bits, comparing two
        // values as numbers compares the dates.
        myDate = (static_cast<uint32_t>(date.year) << 16) + (static_cast<uint32_t>(date.month) << 8) +
                 static_cast<uint32_t>(date.day);
    }
    return myDate;
}

bool AM_FileObject::hasDateError() const {
    // Called for its side effect: myDateError means nothing until a read has been tried.
    getDate();
    return myDateError != 0;
}

AM_FileErr AM_FileObject::remove() {
    const std::string native = nativeOf(myPath);
    // A missing path has kind 0, so it goes to removeFolder and the error comes from there.
    if (getType() == kFile)
        return AM_Platform::deleteFile(native.c_str());
    return AM_Platform::removeFolder(native.c_str());
}

// ---- AM_File ------------------------------------------------------------------------------

AM_File::AM_File() : AM_FileObject(kFile), myHandle(AM_Platform::kInvalidFile) {}

AM_File::AM_File(const AM_String &inPath)
    : AM_FileObject(inPath, kFile), myHandle(AM_Platform::kInvalidFile) {}

AM_File::AM_File(const AM_File &inOther) : AM_FileObject(inOther), myHandle(AM_Platform::kInvalidFile) {}

AM_File &AM_File::operator=(const AM_File &inOther) {
    // Without this test, assigning a file to itself would close its own handle.
    if (this != &inOther) {
        close();
        AM_FileObject::operator=(inOther);
    }
    return *this;
}

// The base part is copied, so the source keeps its path and merely becomes closed.
AM_File::AM_File(AM_File &&inOther) noexcept : AM_FileObject(inOther), myHandle(inOther.myHandle) {
    // Both objects would otherwise close the same handle.
    inOther.myHandle = AM_Platform::kInvalidFile;
}

AM_File &AM_File::operator=(AM_File &&inOther) noexcept {
    if (this != &inOther) {
        // The old handle must be closed before it is overwritten, or nothing could close it any
        // more.
        close();
        AM_FileObject::operator=(inOther);
        myHandle = inOther.myHandle;
        inOther.myHandle = AM_Platform::kInvalidFile;
    }
    return *this;
}

AM_File::~AM_File() {
    close();
}

AM_FileErr AM_File::open(int inMode) {
    // Comes before the attempt, so a failed reopening still leaves the earlier handle closed.
    close();
    const AM_FileErr err = AM_Platform::openExistingFile(nativeOf(myPath).c_str(), inMode, myHandle);
    // Mode 0 selects the reading text, while 1 and 2 select the writing one. The error is returned
    // each time, even when the message has already been shown.
    if (err != 0)
        AM_showFileMessageOnce(inMode == 0 ? AM_FileMessage::OpenFailed : AM_FileMessage::WriteFailed,
                               myPath);
    return err;
}

AM_FileErr AM_File::close() {
    if (myHandle == AM_Platform::kInvalidFile)
        return AM_Platform::kErrInvalidHandle;
    // No reset of myHandle follows here: isOpen and a second close rely on closeFile to put
    // kInvalidFile back.
    return AM_Platform::closeFile(myHandle);
}

bool AM_File::isOpen() const {
    return myHandle != AM_Platform::kInvalidFile;
}

AM_FileErr AM_File::readBytes(void *outBuffer, uint32_t inCount, uint32_t &outRead) {
    // Zeroed before the check, so a call on a closed file reports no bytes instead of leaving the
    // caller's old count.
    outRead = 0;
    if (!isOpen())
        return AM_Platform::kErrInvalidHandle;
    return AM_Platform::readFile(myHandle, outBuffer, inCount, outRead);
}

AM_FileErr AM_File::writeBytes(const void *inBuffer, uint32_t inCount, uint32_t &outWritten) {
    outWritten = 0;
    if (!isOpen())
        return AM_Platform::kErrInvalidHandle;
    return AM_Platform::writeFile(myHandle, inBuffer, inCount, outWritten);
}

AM_FileErr AM_File::seek(int64_t inPosition, int inOrigin) {
    if (!isOpen())
        return AM_Platform::kErrInvalidHandle;
    return AM_Platform::seekFile(myHandle, inPosition, inOrigin);
}

AM_FileErr AM_File::tell(int64_t &outPosition) {
    // As with the byte counts, the result is defined even when the file is closed; a returned 0
    // alone doesn't prove success.
    outPosition = 0;
    if (!isOpen())
        return AM_Platform::kErrInvalidHandle;
    return AM_Platform::tellFile(myHandle, outPosition);
}

AM_FileErr AM_File::size(int64_t &outSize) {
    outSize = 0;
    if (!isOpen())
        return AM_Platform::kErrInvalidHandle;
    return AM_Platform::fileSize(myHandle, outSize);
}
