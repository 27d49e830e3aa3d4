#pragma once
#include <string>

// The system's fonts folder, where font names starting with '#' are looked up. Linux has no one
// folder for it: the environment variable KESTREL_FONTS names it, and without it there is none
// (the editor then uses the fonts of its own data folder).
namespace AM_Platform {

// False when there is no such folder; the path is native, without a trailing separator.
bool systemFontsFolder(std::string &outPath);

} // namespace AM_Platform
