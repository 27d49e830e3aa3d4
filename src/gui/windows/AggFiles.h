#pragma once
// Font and bitmap files of the drawing back end, read whole through the file layer (so FreeType
// and libpng decode from memory, never from a file handle of their own).

#include <cstdint>
#include <string>
#include <vector>

namespace AggFiles {

// The file at the path (backslash or native separators). False, with nothing logged, when it is
// missing, not a file, or larger than the file layer loads.
bool readWholeFile(const std::string &inPath, std::vector<uint8_t> &outBytes);

} // namespace AggFiles
