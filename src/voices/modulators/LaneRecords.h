#pragma once
// A full group's lanes kept between its calls in a record in the group's first voice: while the
// record holds its four voices' moving fields (record.voice[k]), each of those voices points to it
// (lentTo), and the fields go back to the voices before anything else reads them. The modules
// differ in what the fields are and how a record says it holds them, which they give as Ops:
//   static void writeBack(const Record &)  the record's fields back into its voices
//   static bool holds(const Record &)      it holds its voices' fields
//   static void drop(Record &)             it holds nothing from now on

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_Simd.h"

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

// Whether two runs of four pointers are the same, in two compares of two pointers each.
inline bool sameFour(const void *const *inA, const void *const *inB) {
    using AM_simd::Int4;
    return allBytesSet((Int4::loadUnaligned(inA) == Int4::loadUnaligned(inB)) &
                       (Int4::loadUnaligned(inA + 2) == Int4::loadUnaligned(inB + 2)));
}

// The four contexts a span's full groups were last handed (every full group of a span gets the same
// ones), kept with where each writes and marks once they were found fit, so that the span's other
// full groups skip the checks.
struct SpanContexts {
    AM_RenderContext *context[4]; // the contexts found fit in this span; context[0] null: none
    float *out[4];                // each one's output values of the span
    int32_t *mark[4];             // each one's output row mark, or sink where it has none
    int32_t sink;                 // takes the marks of contexts without marks, so marking needs no test

    bool keeps(AM_RenderContext *const *inContexts) const {
        return sameFour(reinterpret_cast<const void *const *>(context),
                        reinterpret_cast<const void *const *>(inContexts));
    }
    // Every context's output row marked.
    void markAll() const {
        for (int32_t *m : mark)
            *m = 1;
    }
    void drop() { context[0] = nullptr; }
    // The group's contexts kept if inFits(context) holds for each, writing row inRow from value
    // inOffset of their rows; false when one fails (none kept).
    template <class Fits>
    [[gnu::noinline]] bool take(int32_t inRow, int inOffset, AM_RenderContext *const *inContexts,
                                Fits inFits) {
        drop();
        for (int k = 0; k < 4; ++k)
            if (!inFits(*inContexts[k]))
                return false;
        for (int k = 0; k < 4; ++k) {
            AM_RenderContext *const c = inContexts[k];
            out[k] = c->controlValues + inOffset;
            mark[k] = c->rowMarks ? c->rowMarks + inRow : &sink;
            context[k] = c;
        }
        return true;
    }
};

} // namespace laneRecords
