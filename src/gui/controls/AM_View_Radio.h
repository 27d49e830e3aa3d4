#pragma once
// A column of toggle rows over the bits of up to eight integer parameters: every bound port gives
// one row per set bit of its maximum, and a click flips that bit of that port's value. Each row
// knows its own port and bit, so a maximum that is not 2^k - 1 (say 5: bits 1 and 4) shows and
// flips exactly its own bits; at most 63 rows, so the state word fits 64 bits. Rows are h / n high
// for clicks as for drawing. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Radio : public AM_ViewControl {
  public:
    static constexpr int kMaxRows = 63;
    static constexpr int kNumPorts = 8;

    AM_View_Radio(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Radio() override = default;

    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;

    // One row: the port it belongs to and the bit of that port's value it shows.
    struct Row {
        int port;
        int64_t bit;
    };
    // Fills the rows in port order (at most kMaxRows) and returns their number.
    int collectRows(Row *outRows) const;
    // Bit j set when row j's bit is set in its port's value.
    uint64_t stateWord(const Row *inRows, int inCount);
    // The row under a point (-1 for none).
    int rowAt(float inY, int inCount) const;
    int getRowCount() const { return myRowCount; }
    int getLearnPort() const { return myLearnPort; }

  private:
    int64_t portValue(int inPort);
    int myRowCount = 0;
    int myLearnPort = 0;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kRadioType =
    AM_controlTypeRow<AM_View_Radio, 30, 100>("Radio/Buttongroup", 0x1700);
static_assert(isValidControlTypeRow(kRadioType));
