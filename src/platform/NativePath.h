#pragma once

#include <string>
#include <string_view>

// The product keeps paths in the backslash form of its file layer; the operating
// system here wants '/'. These helpers turn one into the other at the system call,
// together with the UTF-8 ↔ UTF-16 step (see TextConversion.h).
namespace AM_Platform {

// A path as the product holds it (UTF-16, '\\' or '/') → the UTF-8 text for a system call.
std::string toNativePath(std::u16string_view inPath);
std::string toNativePath(const char16_t *inPath);

// A name or path read from the system (UTF-8, '/') → the product's form (UTF-16, '\\').
std::u16string fromNativePath(std::string_view inNativePath);

// Separator swaps on narrow text that is already UTF-8.
std::string toNativeSeparators(std::string_view inPath);
std::string fromNativeSeparators(std::string_view inNativePath);

} // namespace AM_Platform
