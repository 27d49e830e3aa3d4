#pragma once
// The event record the host wrappers hand to the audio manager and the queue carries to the
// audio thread.

#include <cstdint>

// Event types.
namespace AM_EventType {
constexpr int32_t kNote = 0;       // value key, value2 velocity 0..127 (0 ends the note)
constexpr int32_t kController = 1; // data 2 breath, 11 expression
constexpr int32_t kPitchBend = 2;
constexpr int32_t kModWheel = 3;
constexpr int32_t kPressure = 4; // data key, or -1 for channel pressure
constexpr int32_t kNone = 5;
constexpr int32_t kAllNotesOff = 6;
constexpr int32_t kParameter = 7; // data parameter index; set at once, never queued
constexpr int32_t kSchedulerUpdate = 8;
} // namespace AM_EventType

struct AM_MidiEvent {
    int32_t type;
    int32_t data;
    float value;
    float value2;
    int32_t offset; // sample offset within the present host block
};
static_assert(sizeof(AM_MidiEvent) == 20, "event records are 20 bytes");

// Types that travel through the queue to the event receivers.
constexpr bool isQueuedEventType(int32_t inType) {
    return (inType >= AM_EventType::kNote && inType <= AM_EventType::kPressure) ||
           inType == AM_EventType::kAllNotesOff || inType == AM_EventType::kSchedulerUpdate;
}
