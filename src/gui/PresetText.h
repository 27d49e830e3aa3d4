#pragma once
// Text helpers the preset lists and their tag lists share.
#include <cstddef>
#include <cstring>

namespace PresetText {

// Copies at most inSize - 1 bytes of inText (nothing for none) into a fixed field and terminates it.
inline void copyField(char *outField, size_t inSize, const char *inText) {
    const size_t length = inText ? strnlen(inText, inSize - 1) : 0;
    if (length)
        std::memcpy(outField, inText, length);
    outField[length] = 0;
}

// Either path separator.
inline bool isSeparator(char inChar) {
    return inChar == '/' || inChar == '\\';
}

} // namespace PresetText
