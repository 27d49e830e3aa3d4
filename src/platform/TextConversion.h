#pragma once

#include <string>
#include <string_view>

// Text conversion between the three encodings the product meets on this platform:
// narrow text (UTF-8, our "ANSI code page"), UTF-16 (the storage of AM_String) and
// wchar_t text (UTF-32 here, what L"..." literals give).
//
// Decoding narrow text is lenient: a byte that does not start a well-formed UTF-8
// sequence (text written in a Windows code page elsewhere) decodes as the Windows-1252
// character of that byte, so a whole preset or tag file never fails for one odd byte.
// Encoding replaces an unpaired surrogate by U+FFFD and never cuts a multi-byte
// sequence (or a surrogate pair) in half when the output is too small.
namespace AM_Platform {

// Narrow → UTF-16, shaped like the system call the product was written against.
// inByteCount -1 means inText is NUL-terminated and the terminator is converted too
// (and counted). Returns the number of code units written. With inCapacity 0 nothing
// is written and the number needed is returned. When the result does not fit, outText
// holds the whole characters that fit and the result is 0. A null inText gives 0.
int narrowToWide(const char *inText, int inByteCount, char16_t *outText, int inCapacity);

// UTF-16 → narrow, the same conventions (inUnitCount -1: NUL-terminated, terminator
// included). Never writes part of a character's bytes.
int wideToNarrow(const char16_t *inText, int inUnitCount, char *outText, int inCapacity);

std::u16string utf8ToUtf16(std::string_view inText);
std::string utf16ToUtf8(std::u16string_view inText);

// wchar_t (UTF-32) ↔ UTF-16. Values that are no Unicode scalar become U+FFFD.
std::u16string wideToUtf16(std::wstring_view inText);
std::wstring utf16ToWide(std::u16string_view inText);

// Length of a NUL-terminated UTF-16 text (0 for null).
int utf16Length(const char16_t *inText);

} // namespace AM_Platform
