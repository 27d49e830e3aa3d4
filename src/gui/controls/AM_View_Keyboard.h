#pragma once
// The on-screen keyboard: 61 keys from note 36, white and black, the engine's held notes (a
// 128-bit bitmap polled at the tick) and the last note and velocity it played. A press plays a
// note: the position picks the note, the height in the key the velocity. Unbound, the note goes
// into the engine's event input as a host's note does and ends on release; bound to two list
// parameters (key then velocity) it is set through them and latches: the next click releases the
// note (same key) or replaces it. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Keyboard : public AM_ViewControl {
  public:
    static constexpr int kNumKeys = 61;
    static constexpr int kFirstNote = 36;
    static constexpr int kBitmapSize = 16;
    enum Port { kKeyMeter, kVelMeter, kRemoteKey, kRemoteVel, kKeyPressed };

    AM_View_Keyboard(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Keyboard() override = default;

    const void *fetchParameterValue(int inPort) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    // Ends the note a press played through the view interface.
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void boundsChanged() override;

    struct Layout {
        float whiteWidth = 0, blackWidth = 0, octaveWidth = 0;
        // C# start, end, D# start, end, E/F border, F# start, end, G# start, end, A# start, end.
        float edges[11] = {};
        int whiteKeys = 0, blackKeys = 0, octaves = 0;
        int blackHeight = 0;
    };
    const Layout &layout() const { return myLayout; }
    // The note and velocity a click at the point plays (velocity before the held-note rule); false
    // outside the keys.
    bool noteAt(float inX, float inY, int &outNote, int &outVelocity) const;
    bool isHeld(int inNote) const;
    float getLastNote() const { return myLastNote; }
    float getLastVelocity() const { return myLastVelocity; }
    float getRemoteKey() const { return myRemoteKey; }

    // The note a press is holding through the view interface; -1 none.
    int getPlayedNote() const { return myPlayedNote; }

  private:
    // The value a meter or remote port keeps (null for the other ports).
    float *portField(int inPort);
    int velocityLimit() const;
    void releasePlayed();
    int myPlayedNote = -1;
    float myLastNote = 60.0f;
    float myLastVelocity = 64.0f;
    float myRemoteKey = 0.0f;
    float myRemoteVelocity = 0.0f;
    uint8_t myHeld[kBitmapSize] = {};
    Layout myLayout;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kKeyboardType =
    AM_controlTypeRow<AM_View_Keyboard, 720, 108>("Keyboard", 0x1700);
static_assert(isValidControlTypeRow(kKeyboardType));
