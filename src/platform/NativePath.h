#pragma once

#include <string>
#include <string_view>

// The product keeps paths in the backslash form of its file layer; the operating system here
// wants '/', and to it a backslash is an ordinary character of a name. So that a name read from
// the system stays one name, a backslash inside a name is kept as U+F05C (the private-use stand-in
// that Windows' own POSIX layers give it) in the product's form and in the native text the file
// functions of this layer take; only the text that reaches the system call itself (toSystemPath)
// holds the backslash again. These helpers turn one form into the other, together with the
// UTF-8 ↔ UTF-16 step (see TextConversion.h).
namespace AM_Platform {

// A backslash of a name, in the product's form.
constexpr char16_t kNameBackslash = u'\uF05C';

// A path as the product holds it (UTF-16, '\\' or '/') → the UTF-8 text for this layer's file
// functions ('/' between names).
std::string toNativePath(std::u16string_view inPath);
std::string toNativePath(const char16_t *inPath);

// A name or path read from the system (UTF-8, '/') → the product's form (UTF-16, '\\').
std::u16string fromNativePath(std::string_view inNativePath);

// The same swaps on narrow text that is already UTF-8 (the stand-in as its three bytes).
std::string toNativeSeparators(std::string_view inPath);
std::string fromNativeSeparators(std::string_view inNativePath);

// Either form → the bytes the system takes: '/' between names, a backslash of a name as itself.
// For the system call, and for a path that leaves the process.
std::string toSystemPath(std::string_view inPath);

} // namespace AM_Platform
