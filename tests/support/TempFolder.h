#pragma once
#include <filesystem>
#include <optional>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything below it when the
// fixture goes. Tests write only inside one of these.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return myPath; }
    // path() / inRelative as a native text.
    std::string file(const std::string &inRelative) const;
    // Writes a file below the folder (making its folders) and returns its native path.
    std::string write(const std::string &inRelative, const std::string &inContent) const;
    // Makes a folder below the folder (with its parents) and returns its native path.
    std::string makeFolder(const std::string &inRelative) const;
    // The whole content of a file below the folder.
    std::string read(const std::string &inRelative) const;

  private:
    std::filesystem::path myPath;
};

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
  public:
    ScopedEnv(const char *inName, const std::string &inValue);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string myName;
    std::optional<std::string> myOld;
};

// The folder of this test process: the product's well-known folders (KESTREL_PROGRAM_FILES,
// KESTREL_DOCUMENTS, KESTREL_PUBLIC_DOCUMENTS, KESTREL_DESKTOP) point below it from the start of
// the program to its end.
const std::filesystem::path &testProcessFolder();
