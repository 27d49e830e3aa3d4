/*
 * Turns a MIDI file's merged event stream into a flat list of channel messages, dropping metadata,
 * system messages and truncated events.
 */
#include "MidiFile.h"

#include <smf.h>

bool readMidiFile(const std::string &inPath, std::vector<TimedMidiMessage> &outMessages,
                  std::string &outError) {
    outMessages.clear();
    smf_t *smf = smf_load(inPath.c_str());
    if (!smf) {
        outError = "can't read the MIDI file " + inPath;
        return false;
    }
    // The library merges the tracks in time order and converts pulses to seconds by the tempo map.
    while (smf_event_t *event = smf_get_next_event(smf)) {
        if (smf_event_is_metadata(event) || event->midi_buffer_length < 1)
            continue;
        const uint8_t status = event->midi_buffer[0];
        if (status < 0x80 || status >= 0xF0)
            continue; // system messages
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so 0xC5 needs 2
        // bytes in all and 0x93 needs 3. Skipping shorter events keeps the reads of bytes 1 and 2
        // below inside the buffer.
        const int needed = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
        if (event->midi_buffer_length < needed)
            continue;
        TimedMidiMessage message{event->time_seconds, status, uint8_t(event->midi_buffer[1] & 0x7F),
                                 uint8_t(needed == 3 ? event->midi_buffer[2] & 0x7F : 0)};
        outMessages.push_back(message);
    }
    smf_delete(smf);
    return true;
}
