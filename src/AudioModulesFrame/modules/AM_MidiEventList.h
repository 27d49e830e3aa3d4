#pragma once
// An event sink of the audio manager's event-receiver chain: one call on the head reaches every
// receiver in chain order.

#include <cstdint>

class AM_MidiEventList {
  public:
    virtual ~AM_MidiEventList() = default;

    // Events: type (1 controller, 2 pitch wheel, 3 modulation wheel, ...), data (controller
    // number), value, second value, sample offset within the block. Ignored by default.
    virtual void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                              int32_t inOffset) {}
    // Hands the event to this list, then to the rest of the chain.
    virtual void sendEvent(int32_t inType, int32_t inData, float inValue, float inValue2, int32_t inOffset) {
        for (AM_MidiEventList *list = this; list; list = list->myNextEventList)
            list->receiveEvent(inType, inData, inValue, inValue2, inOffset);
    }

    AM_MidiEventList *myNextEventList = nullptr;
};
