/*
 * Splits the path into folder and name, opens a filesystem on the folder, and copies the named
 * file's content buffer into the vector. The output is emptied first, so a failed read leaves no
 * old bytes.
 */
#include "gui/windows/AggFiles.h"

#include "AM_Files/AM_Filesystem.h"

#include <cstring>

namespace AggFiles {

bool readWholeFile(const std::string &inPath, std::vector<uint8_t> &outBytes) {
    outBytes.clear();
    const size_t cut = inPath.find_last_of("\\/");
    // The separator stays with the folder: "a/b.ttf" gives "a/" and "b.ttf".
    const std::string folder = cut == std::string::npos ? std::string() : inPath.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? inPath : inPath.substr(cut + 1);
    if (name.empty())
        return false;
    AM_PlatformFilesystem files(folder.c_str());
    // Asked first, so that a missing file costs no log line of the file layer's own.
    if (!files.exists(name.c_str()) || files.isDirectory(name.c_str()))
        return false;
    AM_VirtualFilePtr file = files.open(name.c_str(), AM_Filesystem::kRead);
    if (!file || file->hasError())
        return false;
    const int64_t size = file->getSize();
    const char *content = file->getContentBuffer();
    if (file->hasError() || size < 0 || !content)
        return false;
    // A size of 0 still succeeds, giving an empty vector.
    outBytes.resize(static_cast<size_t>(size));
    if (size > 0)
        std::memcpy(outBytes.data(), content, static_cast<size_t>(size));
    return true;
}

} // namespace AggFiles
