#pragma once
#include <string>

namespace AM_Platform {

// The full native path of the library (or program) that holds this code, found with dladdr on one
// of its own functions; empty when the system can't tell.
std::string modulePath();

// Tests stand the library somewhere else: a non-empty path replaces the answer of modulePath,
// an empty one restores the real answer.
void overrideModulePath(const std::string &inPath);

} // namespace AM_Platform
