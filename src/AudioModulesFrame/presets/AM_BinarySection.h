#pragma once
#include <cstddef>
#include <cstdint>

// The printable encoding of a preset's binary block (the part after "$$$$"). Ten frequent
// 4-byte words and 26 frequent bytes get one-letter codes, other bytes two letters, runs a
// decimal repeat count; lines of 64 characters; a checksum closes the text.

// Upper bound of the characters that encodeBinarySection writes for inLength source bytes.
std::size_t binarySectionCapacity(std::size_t inLength);

// Encodes inLength bytes; outText must hold binarySectionCapacity(inLength) characters. Writes no
// terminator. Returns the number of characters written.
int encodeBinarySection(char *outText, const void *inSource, int inLength);

// Decodes the section starting anywhere before its "?" in the zero-terminated inText. At most
// inMaxBytes bytes are produced; outDest may be null to check and count only. Returns true on
// success; on failure what was produced so far stays in outDest. outProduced, when given,
// receives the number of bytes produced.
bool decodeBinarySection(std::uint8_t *outDest, const char *inText, int inMaxBytes,
                         int *outProduced = nullptr);
