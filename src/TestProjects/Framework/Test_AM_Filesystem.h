#pragma once
#include "AM_Files/AM_FileService.h"
#include "AM_Files/AM_Filesystem.h"

#include <cstdint>
#include <vector>

// A read-only file over a text in memory that lives for the whole run (not owned).
class AM_VirtualMemoryFile : public AM_VirtualFile {
  public:
    explicit AM_VirtualMemoryFile(const char *inText) : myText(inText) {}

    bool flush() override { return false; }
    bool load() override { return true; }
    bool hasError() const override { return false; }
    int64_t getSize() override;
    uint32_t getDate(int inWhich) override { return 0; }
    // Origin 1 counts back from the end (size - offset); an unknown origin leaves the position.
    bool seek(int64_t inOffset, int inOrigin) override;
    int64_t tell() override { return myPosition; }
    uint32_t write(const char *inData, uint32_t inCount) override { return 0; }
    // The constructor's text itself: read-only, like the whole file.
    char *getContentBuffer() override { return const_cast<char *>(myText); }

  private:
    const char *myText;
    int64_t myPosition = 0;
};

// A fixed, tiny preset tree: Test.kpr, folder, folder/Test2.kpr; both files read
// "preset file content".
class AM_TestPresetFileSystem : public AM_Filesystem {
  public:
    bool doExists(AM_FilePath inPath) override;
    bool doIsDirectory(AM_FilePath inPath) override;
    void doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int inMode) override;
    void doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) override;
};

// A virtual file system with the preset tree mounted at "/presets"; every call builds a new pair.
AM_FilesystemPtr createTestFilesystem();
