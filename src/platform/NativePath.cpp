/*
 * Converts paths between the product's backslash form and the slash form, in UTF-8 and UTF-16. A
 * backslash that is part of a native name would read as a separator in the product form, so a
 * marker character stands in for it there. Only toSystemPath turns the marker back, which makes it
 * the last step before a system call.
 */
#include "platform/NativePath.h"

#include "platform/TextConversion.h"

namespace AM_Platform {

namespace {

// kNameBackslash in UTF-8.
constexpr std::string_view kNameBackslashUtf8 = "\xEF\x81\x9C";

} // namespace

std::string toNativeSeparators(std::string_view inPath) {
    std::string out(inPath);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string fromNativeSeparators(std::string_view inNativePath) {
    std::string out;
    out.reserve(inNativePath.size());
    for (char c : inNativePath) {
        if (c == '\\')
            out += kNameBackslashUtf8;
        else
            out += c == '/' ? '\\' : c;
    }
    return out;
}

// Apply this once per path: a second pass would turn a restored backslash into a slash.
std::string toSystemPath(std::string_view inPath) {
    std::string out;
    out.reserve(inPath.size());
    for (size_t i = 0; i < inPath.size(); ++i) {
        if (inPath.compare(i, kNameBackslashUtf8.size(), kNameBackslashUtf8) == 0) {
            out += '\\';
            // The marker takes three bytes; this skips two and the loop's own step the third.
            i += kNameBackslashUtf8.size() - 1;
        } else {
            out += inPath[i] == '\\' ? '/' : inPath[i];
        }
    }
    return out;
}

std::string toNativePath(std::u16string_view inPath) {
    return toNativeSeparators(utf16ToUtf8(inPath));
}

std::string toNativePath(const char16_t *inPath) {
    return inPath ? toNativePath(std::u16string_view(inPath)) : std::string();
}

std::u16string fromNativePath(std::string_view inNativePath) {
    std::u16string out = utf8ToUtf16(inNativePath);
    for (char16_t &c : out)
        c = c == u'/' ? u'\\' : c == u'\\' ? kNameBackslash : c;
    return out;
}

} // namespace AM_Platform
