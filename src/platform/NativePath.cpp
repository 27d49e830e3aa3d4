#include "platform/NativePath.h"

#include "platform/TextConversion.h"

namespace AM_Platform {

std::string toNativeSeparators(std::string_view inPath) {
    std::string out(inPath);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string fromNativeSeparators(std::string_view inNativePath) {
    std::string out(inNativePath);
    for (char &c : out)
        if (c == '/')
            c = '\\';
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
        if (c == u'/')
            c = u'\\';
    return out;
}

} // namespace AM_Platform
