/*
 * Turns a numeric folder id into a path by walking one table row through a chain of sources, and
 * can build the folder on disk. specialFolderPath finds the row, takes the first source that
 * yields a non-empty string, trims it and, when asked, hands it to createFolderPath. Between the
 * helpers an empty string means "no answer", which is what lets one source fall through to the
 * next. Nothing is cached, so a changed variable or user-dirs.dirs counts from the next call.
 */
#include "platform/KnownFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AM_Platform {

namespace {

struct SpecialFolderRow {
    int id;
    const char *variable;
    const char *xdgUserDir; // key in user-dirs.dirs, or null
    const char *xdgBaseVariable;
    const char *homeDefault; // below the home folder
};

const SpecialFolderRow theSpecialFolders[] = {
    {kFolderProgramFiles, "KESTREL_PROGRAM_FILES", nullptr, "XDG_DATA_HOME", ".local/share"},
    {kFolderDocuments, "KESTREL_DOCUMENTS", "XDG_DOCUMENTS_DIR", nullptr, "Documents"},
    {kFolderPublicDocuments, "KESTREL_PUBLIC_DOCUMENTS", "XDG_PUBLICSHARE_DIR", nullptr, "Public"},
    {kFolderDesktop, "KESTREL_DESKTOP", "XDG_DESKTOP_DIR", nullptr, "Desktop"},
};

const SpecialFolderRow *findRow(int inId) {
    for (const auto &row : theSpecialFolders)
        if (row.id == inId)
            return &row;
    return nullptr;
}

// Unset and set-to-nothing both come back empty, so a variable exported as blank doesn't end the
// search.
std::string nonEmptyVariable(const char *inName) {
    const char *value = inName ? std::getenv(inName) : nullptr;
    return value ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = nonEmptyVariable("HOME");
    if (!home.empty())
        return home;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    // found->pw_dir points into buffer, so it has to be copied into the returned string before
    // this frame ends.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// One value of user-dirs.dirs ("$HOME/..." or an absolute path); empty when absent.
std::string xdgUserDir(const char *inKey, const std::string &inHome) {
    std::string config = nonEmptyVariable("XDG_CONFIG_HOME");
    if (config.empty())
        config = inHome + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string prefix = std::string(inKey) + "=\"";
    std::string line;
    while (std::getline(file, line)) {
        // The length test keeps the subtraction below from wrapping: a line that stops right after
        // the opening quote also ends in a quote, but has no closing one. With home /home/u,
        // XDG_DESKTOP_DIR="$HOME/Desk" yields $HOME/Desk and so /home/u/Desk.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 ||
            line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            return inHome + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return std::string();
}

std::string withoutTrailingSlash(std::string inPath) {
    // The size test keeps the root: "/home/u/" becomes "/home/u", while "/" stays.
    while (inPath.size() > 1 && inPath.back() == '/')
        inPath.pop_back();
    return inPath;
}

} // namespace

const char *specialFolderVariable(int inFolderId) {
    const SpecialFolderRow *row = findRow(inFolderId);
    return row ? row->variable : nullptr;
}

NativeErr createFolderPath(const std::string &inPath) {
    struct stat info;
    if (inPath.empty())
        return kErrPathNotFound;
    if (::stat(inPath.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? kErrNone : kErrAlreadyExists;
    const size_t slash = inPath.find_last_of('/');
    // For /a/b/c with only /a present, the calls go down to /a, then make /a/b and /a/b/c on the
    // way back. A slash at position 0 is left out because the prefix would be empty, which counts
    // as not found.
    if (slash != std::string::npos && slash > 0) {
        const NativeErr parent = createFolderPath(inPath.substr(0, slash));
        if (parent != kErrNone)
            return parent;
    }
    // Another process may make this level after the stat above, hence EEXIST counts as success.
    if (::mkdir(inPath.c_str(), 0777) == 0 || errno == EEXIST)
        return kErrNone;
    return lastError(ErrTarget::Folder, inPath.c_str());
}

NativeErr specialFolderPath(int inFolderId, bool inCreate, std::string &outPath) {
    const SpecialFolderRow *row = findRow(inFolderId);
    if (!row)
        return kErrInvalidParameter;
    std::string path = nonEmptyVariable(row->variable);
    if (path.empty() && row->xdgBaseVariable)
        path = nonEmptyVariable(row->xdgBaseVariable);
    if (path.empty() && row->xdgUserDir)
        path = nonEmptyVariable(row->xdgUserDir); // some sessions export the user folders
    if (path.empty()) {
        const std::string home = homeFolder();
        if (home.empty())
            return kErrPathNotFound;
        if (row->xdgUserDir)
            path = xdgUserDir(row->xdgUserDir, home);
        if (path.empty())
            path = home + "/" + row->homeDefault;
    }
    path = withoutTrailingSlash(path);
    if (inCreate) {
        const NativeErr err = createFolderPath(path);
        if (err != kErrNone)
            return err;
    }
    // Written only here, so a failed call leaves the caller's string as it was.
    outPath = path;
    return kErrNone;
}

} // namespace AM_Platform
