#pragma once
#include "AM_Files/AM_Filesystem.h"
#include "AM_Files/AM_String.h"

#include <memory>

// Hands out two given folders as the support and patches folders instead of the program's own.
class AM_TestFilesystemFactory : public AM_FilesystemFactory {
  public:
    AM_TestFilesystemFactory(AM_String inSupportFolder, AM_String inPatchesFolder)
        : mySupportFolder(inSupportFolder), myPatchesFolder(inPatchesFolder) {}

    AM_String getPatchesFolder(const char *inName) override { return myPatchesFolder; }
    AM_String getSupportFolder(const char *inName) override { return mySupportFolder; }

  private:
    AM_String mySupportFolder;
    AM_String myPatchesFolder;
};

// Factories over folders under "./tmp/test_filesystem_factory_Kestrel2.data", which each call
// removes and rebuilds: existing, empty "support" and "patches" folders, or the missing
// "support_not_exists" and "patches_not_exists". Both hand out absolute paths.
std::shared_ptr<AM_TestFilesystemFactory> createTestFactory();
std::shared_ptr<AM_TestFilesystemFactory> createBadTestFactory();
