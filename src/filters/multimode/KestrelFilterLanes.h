#pragma once
// The voice-lane forms' shared steps. Four voices side by side: the frames go through the
// recursions with voice k in lane k, one vector per channel (and per filter), so every lane does
// the one-voice form's operations in its order and each voice's output is that form's to the bit
// (the oversampler's lane form is FilterLaneOversampling.h). Lanes past the group's voices run on
// zero input and zero state and are thrown away.

#include <cstring>

#include "filters/multimode/KestrelFilterFrame.h"
#include "foundation/AM_Simd.h"

namespace FilterLanes {

using AM_simd::Float4;

// out[c] holds lane c of inField of every voice, voice k in lane k (zero past the group).
template <class State>
inline void gatherLanes(const FilterFrame::LaneGroup<State> &inGroup, Float4 State::*inField, Float4 out[4]) {
    Float4 v[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        v[k] = k < inGroup.voices ? inGroup.states[k]->*inField : Float4::zero();
    AM_simd::transpose4(v[0], v[1], v[2], v[3]);
    for (int c = 0; c < kLaneVoices; ++c)
        out[c] = v[c];
}
// The way back: lane c of each voice's inField from in[c].
template <class State>
inline void scatterLanes(const FilterFrame::LaneGroup<State> &inGroup, Float4 State::*inField,
                         const Float4 in[4]) {
    Float4 v[kLaneVoices] = {in[0], in[1], in[2], in[3]};
    AM_simd::transpose4(v[0], v[1], v[2], v[3]);
    for (int k = 0; k < inGroup.voices; ++k)
        inGroup.states[k]->*inField = v[k];
}

// The same for element inIndex of an array field.
template <class State, int N>
inline void gatherLanes(const FilterFrame::LaneGroup<State> &inGroup, Float4 (State::*inField)[N],
                        int inIndex, Float4 out[4]) {
    Float4 v[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        v[k] = k < inGroup.voices ? (inGroup.states[k]->*inField)[inIndex] : Float4::zero();
    AM_simd::transpose4(v[0], v[1], v[2], v[3]);
    for (int c = 0; c < kLaneVoices; ++c)
        out[c] = v[c];
}
template <class State, int N>
inline void scatterLanes(const FilterFrame::LaneGroup<State> &inGroup, Float4 (State::*inField)[N],
                         int inIndex, const Float4 in[4]) {
    Float4 v[kLaneVoices] = {in[0], in[1], in[2], in[3]};
    AM_simd::transpose4(v[0], v[1], v[2], v[3]);
    for (int k = 0; k < inGroup.voices; ++k)
        (inGroup.states[k]->*inField)[inIndex] = v[k];
}

// Zeroes the state of every voice that starts afresh.
template <class State> inline void clearLanes(const FilterFrame::LaneGroup<State> &inGroup) {
    for (int k = 0; k < inGroup.voices; ++k)
        if (inGroup.clears[k])
            std::memset(static_cast<void *>(inGroup.states[k]), 0, sizeof(State));
}

// Tables of one value per control value and voice.
using LaneTable = float[kLaneVoices][4 * kChunksPerBlock];

// Value j of each voice's table, voice k in lane k.
inline Float4 laneValue(const LaneTable &inTables, int j) {
    return Float4(inTables[0][j], inTables[1][j], inTables[2][j], inTables[3][j]);
}
// The lanes past the group repeat voice 0, so they compute on ordinary numbers.
inline void repeatFirstVoice(LaneTable &ioTables, int inVoices) {
    for (int k = inVoices; k < kLaneVoices; ++k)
        std::memcpy(ioTables[k], ioTables[0], sizeof ioTables[0]);
}
inline Float4 laneScalars(float (&ioValues)[kLaneVoices], int inVoices) {
    for (int k = inVoices; k < kLaneVoices; ++k)
        ioValues[k] = ioValues[0];
    return Float4(ioValues[0], ioValues[1], ioValues[2], ioValues[3]);
}

} // namespace FilterLanes
