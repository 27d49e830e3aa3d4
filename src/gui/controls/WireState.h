#pragma once
// The state both wire jack classes share (one editor thread): the default cable style, the wire
// colour counter and seed, whether a cable drag is on, the last target jack that built a source
// popup, and the live target jacks (so a jack going away is forgotten by the others).

#include <cstdint>
#include <vector>

class AM_View_WireIn;

struct WireClassState {
    int defaultStyle = 3; // "slim and see thru"
    int colourCounter = 0;
    // The first colour of a new target jack comes from here; a fixed start keeps runs alike.
    int32_t colourSeed = 0x5A17;
    bool dragInProgress = false;
    AM_View_WireIn *lastPopupJack = nullptr;
    std::vector<AM_View_WireIn *> targets;
};

inline WireClassState &wireState() {
    static WireClassState state;
    return state;
}
