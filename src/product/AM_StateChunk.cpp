/*
 * Builds and reads the program-name line at the head of a state chunk and copies text into host
 * buffers, bounding each length before a byte is copied.
 */
#include "product/AM_StateChunk.h"

#include <algorithm>
#include <cstring>

namespace AM_StateChunk {

std::string programLine(const char *inName) {
    std::string line(kProgramPrefix);
    const size_t length = inName ? strnlen(inName, kMaxProgramLineName) : 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 names, are kept; as negative chars they
        // would compare below 0x20.
        const auto c = static_cast<unsigned char>(inName[i]);
        line += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
    }
    return line;
}

bool readProgramName(const char *inChunk, size_t inSize, char *outName, size_t inCapacity) {
    const size_t prefix = std::strlen(kProgramPrefix);
    if (!inChunk || inSize < prefix || std::memcmp(inChunk, kProgramPrefix, prefix) != 0 ||
        inCapacity <= kMaxProgramLineName)
        return false;
    size_t length = 0;
    // The size test comes first because the chunk has no terminator. "#pgm=Bass" with a line feed
    // gives length 4.
    while (prefix + length < inSize && length < kMaxProgramLineName && inChunk[prefix + length] != '\n')
        ++length;
    std::memcpy(outName, inChunk + prefix, length);
    outName[length] = 0;
    return true;
}

void copyToHost(char *outBuffer, size_t inCapacity, const char *inText) {
    if (!outBuffer || inCapacity == 0)
        return;
    const size_t length = inText ? std::min(std::strlen(inText), inCapacity - 1) : 0;
    if (length)
        std::memcpy(outBuffer, inText, length);
    outBuffer[length] = 0;
}

} // namespace AM_StateChunk
