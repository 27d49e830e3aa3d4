/*
 * Answers the desktop folder id from environment variables and accepts the path only if it names
 * an existing directory.
 */
#include "platform/AM_SpecialFolders.h"

#include <cstdlib>
#include <sys/stat.h>

namespace AM_Platform {
namespace {
bool isFolder(const std::string &inPath) {
    struct stat info;
    return !inPath.empty() && ::stat(inPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string fromEnvironment(const char *inName) {
    const char *value = std::getenv(inName);
    return value ? std::string(value) : std::string();
}

std::string desktopFolder() {
    std::string path = fromEnvironment("KESTREL_DESKTOP");
    // A variable set to an empty string counts as unset, so the next one is tried.
    if (path.empty())
        path = fromEnvironment("XDG_DESKTOP_DIR");
    if (path.empty()) {
        const std::string home = fromEnvironment("HOME");
        if (!home.empty())
            path = home + "/Desktop";
    }
    // The size test keeps a lone "/" whole, while "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

bool getSpecialFolder(int inFolderId, std::string &outPath) {
    if (inFolderId != kFolderDesktop)
        return false;
    const std::string path = desktopFolder();
    if (!isFolder(path))
        return false;
    outPath = path;
    return true;
}
} // namespace AM_Platform
