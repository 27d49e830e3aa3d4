#pragma once
// The plug-in state chunk both plug-in entries store in the host: the preset text of the audio
// manager, with a first line "#pgm=" + program name + line feed in chunks for the host's project
// and without it in the chunk of a single preset. The text has no terminator of its own, so every
// reader here stops at the given size.

#include <cstddef>
#include <string>

namespace AM_StateChunk {

constexpr const char *kProgramPrefix = "#pgm=";
// At most this many characters of a name are written into a chunk's program line and read back
// from it: the longest name the plug-in entries keep, so a name reads back as it was written.
constexpr size_t kMaxProgramLineName = 63;

// "#pgm=" + name (no line feed: the audio manager ends the line it writes first). The name is cut
// to kMaxProgramLineName characters and its control characters become spaces: a host-supplied
// name can never add a line of its own to the state text.
std::string programLine(const char *inName);

// When the chunk begins with "#pgm=", copies the name up to the line feed (or the chunk's end),
// at most kMaxProgramLineName characters, terminated, into outName (inCapacity >
// kMaxProgramLineName); true then.
bool readProgramName(const char *inChunk, size_t inSize, char *outName, size_t inCapacity);

// Copies inText into a host buffer of inCapacity bytes: cut to inCapacity - 1 characters, always
// terminated, nothing written past the buffer.
void copyToHost(char *outBuffer, size_t inCapacity, const char *inText);

} // namespace AM_StateChunk
