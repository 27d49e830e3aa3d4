// Shared helpers for the project tests.
//
// Every test program works in folders of its own: the product's well-known folders (program
// files, documents, public documents, desktop) point into a fresh temporary folder for the life of
// the process, whether CTest or a developer started it. No test then writes into the user's own
// folders ("midiassign" files, presets, logs), and test programs running side by side share no
// file. The folder goes when the process that made it ends.
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/KnownFolders.h"
#include "support/TempFolder.h"

namespace {

class ProcessFolders {
  public:
    ProcessFolders() : myOwner(::getpid()) {
        for (int id : {AM_Platform::kFolderProgramFiles, AM_Platform::kFolderDocuments,
                       AM_Platform::kFolderPublicDocuments, AM_Platform::kFolderDesktop})
            ::setenv(AM_Platform::specialFolderVariable(id), myRoot->file(folderName(id)).c_str(), 1);
    }
    ~ProcessFolders() {
        // A forked child (a death test) leaves the folder to the process that made it.
        if (::getpid() != myOwner)
            (void)myRoot.release();
    }
    const std::filesystem::path &path() const { return myRoot->path(); }

  private:
    static const char *folderName(int inId) {
        switch (inId) {
        case AM_Platform::kFolderProgramFiles:
            return "ProgramFiles";
        case AM_Platform::kFolderDocuments:
            return "Documents";
        case AM_Platform::kFolderPublicDocuments:
            return "Public";
        default:
            return "Desktop";
        }
    }
    std::unique_ptr<TempFolder> myRoot = std::make_unique<TempFolder>();
    pid_t myOwner;
};

ProcessFolders &processFolders() {
    static ProcessFolders folders;
    return folders;
}
const bool gFoldersSet = (processFolders(), true);

} // namespace

const std::filesystem::path &testProcessFolder() {
    return processFolders().path();
}
