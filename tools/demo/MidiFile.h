#pragma once
// Reads a standard MIDI file (through libsmf) into timed channel messages, every track merged in
// time order and tempo changes applied. A tool-side helper: the engine reads no MIDI files.

#include <cstdint>
#include <string>
#include <vector>

struct TimedMidiMessage {
    double seconds;
    uint8_t status; // channel messages only: 0x80 .. 0xEF
    uint8_t data1;
    uint8_t data2;
};

// The channel messages of the file in time order; false with a message when it cannot be read.
bool readMidiFile(const std::string &inPath, std::vector<TimedMidiMessage> &outMessages,
                  std::string &outError);
