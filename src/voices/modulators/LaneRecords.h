#pragma once
// A full group's lanes kept between its calls in a record in the group's first voice: while the
// record holds its four voices' moving fields (record.voice[k]), each of those voices points to it
// (lentTo), and the fields go back to the voices before anything else reads them. The modules
// differ in what the fields are and how a record says it holds them, which they give as Ops:
//   static void writeBack(const Record &)  the record's fields back into its voices
//   static bool holds(const Record &)      it holds its voices' fields
//   static void drop(Record &)             it holds nothing from now on

#include "AudioModulesFrame/AM_AudioObject.h"

namespace laneRecords {

// The record's voices hold their own fields again and the record nothing.
template <class Ops, class Record> [[gnu::noinline]] void end(Record &ioRecord) {
    if (Ops::holds(ioRecord)) {
        Ops::writeBack(ioRecord);
        for (auto *voice : ioRecord.voice)
            voice->lentTo = nullptr;
        Ops::drop(ioRecord);
    }
}

// Before anything but a call of the group whose record holds the voice reads or changes its state.
template <class Ops, class Voice> inline void takeBack(Voice &ioVoice) {
    if (ioVoice.lentTo) {
        end<Ops>(*ioVoice.lentTo);
        ioVoice.lentTo = nullptr;
    }
}

// Every voice of the module whose fields a record holds gets them back (the records stay), so the
// voices' states can be read from outside the module.
template <class Ops, class Voice> void writeBackAll(const AM_AudioObject &inModule, bool inHasVoices) {
    if (!inHasVoices)
        return;
    for (int v = 0; v < inModule.getVoiceCount(); ++v)
        if (const auto *r = static_cast<const Voice *>(inModule.voiceStateOf(v))->lentTo)
            Ops::writeBack(*r);
}

} // namespace laneRecords
