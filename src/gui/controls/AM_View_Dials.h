#pragma once
// The two circular controls. AM_View_RadiusDial is a polar pad: a ball placed by an angle and a
// radius parameter; dragging the ball sets both from its place around the centre, dragging
// elsewhere turns the angle, and a second ball shows two read-only values in the same frame.
// AM_View_SnapshotDial morphs between N snapshots of a set of parameters: vertical drags in its
// centre turn the dial's own parameter (0..N), clicks on its ring choose the snapshot the editor's
// other controls edit, by moving every control bound to a table parameter to that snapshot's copy
// (message 52). Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_RadiusDial : public AM_ViewControl {
  public:
    AM_View_RadiusDial(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_RadiusDial() override = default;
    // The angle's drag speed for its range.
    static float speedFor(float inRange);

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    void timerTick() override;
    void draw(AM_Context *inContext) override;

    // The rectangle of a ball graphic of the size at the angle and radius.
    AM_Rect ballRect(float inWidth, float inHeight, float inAngle, float inRadius) const;
    float getAngle() const { return myValues[0]; }
    float getRadius() const { return myValues[1]; }
    float getSpeed() const { return mySpeed; }
    bool isGrabbed() const { return myGrabbed; }

  private:
    float wrapAngle(float inAngle) const;

    float myAngleMin = 0.0f, myAngleMax = 100.0f, myAngleDefault = 50.0f;
    float myRadiusMin = 0.0f, myRadiusMax = 100.0f, myRadiusDefault = 50.0f;
    float myValues[4] = {50.0f, 50.0f, 0.0f, 0.0f};
    float myLast[2] = {0, 0};
    float myDown[2] = {0, 0};
    float myGrab[2] = {0, 0};
    float myStartAngle = 0.0f;
    bool myGrabbed = false;
    float mySpeed = 1.0f;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kRadiusDialType =
    AM_controlTypeRow<AM_View_RadiusDial, 64, 64>("RadiusDial", 0x1700);
static_assert(isValidControlTypeRow(kRadiusDialType));

class AM_View_SnapshotDial : public AM_ViewControl {
  public:
    static constexpr int kMaxEntries = 64;
    // One turn of upward drag, in pixels, runs through every snapshot once.
    static constexpr float kTurn = 336.0f;

    struct Entry {
        int32_t parameter = -1;
        int32_t alias = -1;
    };

    AM_View_SnapshotDial(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_SnapshotDial() override = default;

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    const void *fetchParameterValue(int inPort) override { return inPort == 0 ? &myDial : &myMeter; }
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Whether a point lies on the outer ring, and the snapshot it points at there.
    bool onRing(float inX, float inY) const;
    int snapshotAt(float inX, float inY) const;
    // Makes the snapshot the edited one: every control of a table parameter moves to its copy.
    void selectSnapshot(int inSnapshot);
    // Appends a table entry; false (logged) when the table is full.
    bool addEntry(int32_t inParameter, int32_t inAlias);
    // The snapshot count as drawn and mapped: below 1 it counts as 8.
    float snapshotCount() const;
    int getSelected() const { return mySelected; }
    float getDialValue() const { return myDial; }
    int getEntryCount() const { return myCount; }
    const Entry &getEntry(int inIndex) const { return myEntries[inIndex]; }
    bool isAutoSelect() const { return myAutoSelect; }

  private:
    // A table parameter (the port offset message 52 names) and the block base of the snapshot.
    struct Shift {
        int32_t offset;
        int32_t base;
    };
    int entryIndexOf(int32_t inId) const;
    void sendShifts(AM_ViewControl *inControl, const Shift *inShifts, int inCount);

    int mySelected = 0;
    bool myAutoSelect = true;
    float myN = 8.0f; // the snapshot count, the maximum of the dial's parameter
    float myDial = 0.0f;
    float myMeter = 0.0f;
    Entry myEntries[kMaxEntries];
    int myCount = 0;
    float myLastY = 0.0f;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kSnapshotDialType =
    AM_controlTypeRow<AM_View_SnapshotDial, 129, 129>("SnapshotDial", 0x1700);
static_assert(isValidControlTypeRow(kSnapshotDialType));
