#pragma once
// The editor's stored folder and file paths (scripts, images, fonts, the main and set-up scripts),
// each a copy of the text it was given. Editor thread only.

#include "AM_Files/AM_FileService.h"

#include <array>
#include <optional>
#include <string>

class AM_EditorPaths {
  public:
    static constexpr int kNumPaths = 8;
    enum PathIndex {
        kScriptsPath = 3,
        kImagesPath = 4,
        kFontsPath = 5,
        kScriptFilePath = 6,
        kSetupScriptPath = 7
    };

    // Path i (0..7) as a copy of the text (null clears it); other indexes are refused.
    void setPath(int inIndex, const char *inText);
    const char *getPath(int inIndex) const;
    // Opens the file at path i (backslash form) through the file layer: for writing it is created
    // anew, for reading it must exist. Null without path i or when it cannot be opened.
    AM_VirtualFilePtr openPathFile(int inIndex, bool inWrite) const;

  private:
    std::array<std::optional<std::string>, kNumPaths> myPaths;
};
