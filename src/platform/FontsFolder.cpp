/*
 * Takes the fonts folder from the environment and trims trailing slashes, without checking that
 * the folder exists.
 */
#include "platform/FontsFolder.h"

#include <cstdlib>

namespace AM_Platform {

bool systemFontsFolder(std::string &outPath) {
    const char *value = std::getenv("KESTREL_FONTS");
    if (!value || !*value)
        return false;
    outPath = value;
    while (outPath.size() > 1 && outPath.back() == '/')
        outPath.pop_back();
    return true;
}

} // namespace AM_Platform
