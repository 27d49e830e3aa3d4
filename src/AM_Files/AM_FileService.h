#pragma once
// Open files of the virtual file system and of the file service. A file's whole content can be
// taken as one NUL-terminated buffer, written back, positioned and written with the foundation's
// format letters. Every failure sets a sticky error flag instead of throwing; an open that fails
// still yields a file (AM_VirtualErrorFile), so callers test hasError() before anything else.
#include <cstdint>
#include <memory>
#include <vector>

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_STD.h"

class AM_VirtualFile {
  public:
    virtual ~AM_VirtualFile() = default;

    virtual bool flush() = 0;
    virtual bool load() = 0;
    virtual bool hasError() const = 0;
    virtual int64_t getSize() = 0;
    // Which 0: the packed last-write date (year << 16 | month << 8 | day); any other: 0.
    virtual uint32_t getDate(int inWhich) = 0;
    // Origin 1 the end, 2 the current position, otherwise the start. True when it failed.
    virtual bool seek(int64_t inPosition, int inOrigin) = 0;
    virtual int64_t tell() = 0;
    virtual uint32_t write(const char *inData, uint32_t inCount) = 0;
    // The whole content with a terminator ("" for an empty file). The buffer belongs to the file;
    // callers may change its bytes in place (flush writes them back). A write drops it: the
    // pointer stays valid until the next getContentBuffer, which reads the file again.
    virtual char *getContentBuffer() = 0;

    // The content byte at a position; negative positions count from the end (-1 the last byte).
    // 0 outside the content and when the error flag is set.
    virtual char charAt(int64_t inPosition);
    // Formats into a buffer of inMaxLen bytes and writes the text, without its terminator, at the
    // current position. A text that does not fit is logged ("fprintv: length exceeded maxLen!")
    // and nothing is written. Nothing happens when the error flag is set.
    virtual void fprintv(int inMaxLen, const char *inFormat, const AM_VarArgs &inArgs);
    // Scans the content from the current position with the foundation's scanner
    // (AM_STD::SScanf_va); returns the number of conversions counted, 0 on an error file. The
    // position does not move.
    virtual int fscanv(const char *inFormat, AM_VarArgs &inTargets);

    template <class... Args> void fprintf(int inMaxLen, const char *inFormat, const Args &...inArgs) {
        AM_VarArgs args;
        AM_STD::collectArgs(args, inArgs...);
        fprintv(inMaxLen, inFormat, args);
    }
    template <class... Args> int fscanf(const char *inFormat, const Args &...inTargets) {
        AM_VarArgs targets;
        (AM_STD::detail::pushScanTarget(targets, inTargets), ...);
        return fscanv(inFormat, targets);
    }
};

using AM_VirtualFilePtr = std::shared_ptr<AM_VirtualFile>;

// A virtual file over a native file, which it opens in its mode (0 read, 1 write, 2 both) and
// keeps open for its life.
class AM_VirtualFile_AMFile : public virtual AM_VirtualFile {
  public:
    // Loads refuse files above this size (the error flag is set instead).
    static constexpr int64_t kMaxContentSize = 64 * 1024 * 1024;

    // Takes the file over; with an initial error the file is not opened and the flag is set.
    AM_VirtualFile_AMFile(AM_File inFile, int inMode, AM_FileErr inInitialError);
    ~AM_VirtualFile_AMFile() override;

    bool flush() override;
    bool load() override;
    bool hasError() const override { return myError; }
    int64_t getSize() override;
    uint32_t getDate(int inWhich) override;
    bool seek(int64_t inPosition, int inOrigin) override;
    int64_t tell() override;
    uint32_t write(const char *inData, uint32_t inCount) override;
    char *getContentBuffer() override;

  private:
    void dropContent();

    AM_File myFile;
    int myMode;
    std::vector<char> myContent; // empty: not cached
    std::vector<char> myStaleContent;
    char myEmpty[1] = {0}; // what an error file's content reads as
    bool myError;
};

// The file a failed open yields. Its content operations are caller errors: they assert in debug
// builds and otherwise log and return neutral values (size 0, seek fails, content "").
class AM_VirtualErrorFile : public virtual AM_VirtualFile {
  public:
    bool flush() override { return false; }
    bool load() override { return false; }
    bool hasError() const override { return true; }
    int64_t getSize() override;
    uint32_t getDate(int inWhich) override;
    bool seek(int64_t inPosition, int inOrigin) override;
    int64_t tell() override;
    uint32_t write(const char *inData, uint32_t inCount) override;
    char *getContentBuffer() override;

  private:
    char myEmpty[1] = {0};
};

AM_VirtualFilePtr makeVirtualFile(AM_File inFile, int inMode, AM_FileErr inInitialError);
AM_VirtualFilePtr makeVirtualFileFromFile(AM_File inFile, int inMode);
AM_VirtualFilePtr makeVirtualErrorFile();

// The program's well-known files by number. The names block is the plug-in names handed over by
// the parameter manager: three texts of 32 bytes each (product, second name part, maker).
//   1  patches folder + "MIDI Programs"            "Midi.Bank.Cache.txt"
//   2  support folder                               "com.<maker>.<second>.midiassign.txt"
//   5  $HOME/Library/Application Support/t-ka/       "State.out.txt"
//   6  desktop                                      "Kestrel2"
class AM_FileService {
  public:
    static constexpr int kNameSize = 32;

    // The folder of a kind (empty for an unknown kind or when the folder can't be reached).
    static AM_SharedString getFolder(const char *inNames, int inKind);
    static AM_SharedString getFileName(const char *inNames, int inKind);
    // Opens the kind's file (mode 2 with write, else 0), creating it with create. A missing file
    // gives a file whose error flag is set.
    static AM_VirtualFilePtr openFile(const char *inNames, int inKind, bool inWrite, bool inCreate);
};
