// The FM oscillator's seven derived generator waves, built from the shared sine table once per
// process and kept: they are pure functions of constants, so no instance owns them.

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/AM_DspTables.h"
#include "sources/FM_Osc.h"

namespace {

constexpr int kN = FM_Osc::kTableSize;
constexpr int kStored = kN + 4;
constexpr int kDerived = FM_Osc::kGenerators - 1;

using Table = std::vector<float>;

int wrap(int inIndex) {
    return ((inIndex % kN) + kN) % kN;
}

float s(int i) {
    return sineTable2048[i];
}

// Each table on its own to exactly -1 .. 1, then the four guard samples.
void normalise(Table &ioTable) {
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < kN; ++i) {
        lo = std::min(lo, ioTable[static_cast<size_t>(i)]);
        hi = std::max(hi, ioTable[static_cast<size_t>(i)]);
    }
    const float centre = (hi + lo) * 0.5f, span = hi - lo;
    for (int i = 0; i < kN; ++i) {
        float &t = ioTable[static_cast<size_t>(i)];
        t = (t - centre) * 2.0f / span;
    }
    for (int i = 0; i < 4; ++i)
        ioTable[static_cast<size_t>(kN + i)] = ioTable[static_cast<size_t>(i)];
}

std::vector<Table> buildTables() {
    std::vector<Table> t(kDerived, Table(kStored, 0.0f));
    Table &quadric = t[0], &dualAm = t[1], &half = t[2], &shift = t[3], &quadricShift = t[4], &amShift = t[5],
          &dualPositive = t[6];
    for (int i = 0; i < kN; ++i)
        quadric[static_cast<size_t>(i)] = s(i) * s(i) * s(i);
    const auto q = [&](int i) { return quadric[static_cast<size_t>(i)]; };
    for (int i = 0; i < kN / 2; ++i) {
        const float x = 1.0f - s(2 * i);
        dualAm[static_cast<size_t>(wrap(i - 571))] = x * s(i) * x;
        half[static_cast<size_t>(wrap(i - 298))] = 2.0f * q(i) - 1.0f;
        shift[static_cast<size_t>(i)] = s(2 * i);
        quadricShift[static_cast<size_t>(i)] = q(2 * i);
    }
    std::fill(half.begin() + 726, half.begin() + 1750, -1.0f);
    for (int m = 0; m < kN / 4; ++m) {
        const float v = dualAm[static_cast<size_t>(wrap(2 * m - 571))];
        amShift[static_cast<size_t>(wrap(m - 277))] = v;
        amShift[static_cast<size_t>(m + 235)] = v;
        const float w = 2.0f * q(2 * m) - 1.0f;
        dualPositive[static_cast<size_t>(wrap(m - 149))] = w;
        dualPositive[static_cast<size_t>(m + 363)] = w;
    }
    std::fill(amShift.begin() + 747, amShift.begin() + 1771, -1.0f);
    std::fill(dualPositive.begin() + 875, dualPositive.begin() + 1899, -1.0f);
    // The derived waves read the raw quadric and dual AM tables, so these go last.
    for (Table &table : t)
        normalise(table);
    return t;
}

std::once_flag theTablesBuilt;
std::vector<Table> *theTables = nullptr;

} // namespace

const float *FM_Osc::generatorTable(int32_t inGenerator) {
    if (inGenerator < 1 || inGenerator >= kGenerators)
        return sineTable2048;
    std::call_once(theTablesBuilt, [] { theTables = new std::vector<Table>(buildTables()); });
    return (*theTables)[static_cast<size_t>(inGenerator - 1)].data();
}
