#pragma once
// The key and velocity scale editor: one of the two gain curves of a sound source's zone record
// ("KVsc"), four breakpoints each, shown over the key range 20..110 or the velocity range 0..127.
// The user drags the dots; the editor keeps them ordered by position and sends the whole 16-byte
// record after every step. Editor thread only.

#include "foundation/AM_KeyVelZonesRecord.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

class AM_View_Scale4 : public AM_ViewControl {
  public:
    enum Mode { kKeyScale = 0, kVelocityScale = 1 };

    AM_View_Scale4(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // Port 0: at most the record's 16 bytes are copied (a shorter parameter gives fewer).
    void setParameterValue(int inPort, const void *inValue) override;
    // The record to the plug-in and the grabbed breakpoint into info line 0.
    void sendParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Screen place of breakpoint i of a word pair.
    void mapVelocityPoint(uint32_t inPositions, uint32_t inGains, int inIndex, float *outX,
                          float *outY) const;
    void mapKeyPoint(uint32_t inPositions, uint32_t inGains, int inIndex, float *outX, float *outY) const;

    const KeyVelZones &getBlock() const { return myBlock; }
    int getMode() const { return myMode; }
    void setMode(int inMode) { myMode = inMode == kVelocityScale ? kVelocityScale : kKeyScale; }
    int getGrabbed() const { return myGrabbed; }
    // The bounds inset by 5 on every side.
    AM_Rect innerRect() const;

  private:
    void mapPoint(int inIndex, float *outX, float *outY) const;
    // The exact inverses of the drawing maps, rounded to the nearest step.
    int positionAt(float inScreenX) const;
    int gainAt(float inScreenY) const;
    void writeInfoLine(const ParamInfo &inInfo);

    KeyVelZones myBlock;
    int myMode = kKeyScale;
    AM_Rect myInner{};
    int myGrabbed = -1;
    float myLast[2] = {0, 0};
    float myGrabScreen[2] = {0, 0};
    float myGrabStart[2] = {0, 0};
    int myInfoPosition = 0;
    int myInfoGain = 0;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kScale4Type = AM_controlTypeRow<AM_View_Scale4, 132, 68>("Scale4", 0x1700);
static_assert(isValidControlTypeRow(kScale4Type));
