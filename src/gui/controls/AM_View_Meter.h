#pragma once
// A read-only display of values the engine publishes, polled from the timer chain: a single level
// (bar, frame of a multi-frame graphic or handle), a running light (one lamp of a chain that is lit
// while the value lies in its own interval, optionally dimming across it), eight markers read from
// one blob and an eight-channel two-row display read from another. It redraws only when what it
// shows changes, and polls an unchanged blob every fifth tick. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/controls/AM_ValueControl.h"

#include <array>
#include <cstdint>

class AM_View_Meter : public AM_ValueControl {
  public:
    static constexpr int kChannels = 8;
    // A blob whose bytes did not change is read again this many ticks later, plus one.
    static constexpr int kIdleTicks = 4;

    AM_View_Meter(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Meter() override = default;

    const void *fetchParameterValue(int inPort) override { return &myValue; }
    void timerTick() override;
    void draw(AM_Context *inContext) override;
    void copySettingsTo(AM_ViewControl *inOther) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Whether the lamp is lit at the value, and its level there (1 without dimming).
    bool isLit(float inValue) const;
    float lampLevel(float inValue) const;
    float getMeterValue() const { return myValue; }
    int32_t getDivisor() const { return myDivisor; }
    const uint8_t *getMarkers() const { return myMarkers.bytes; }
    const uint8_t *getCells() const { return myCells.bytes; }
    bool isVertical() const { return myVertical; }
    bool isModuleUpdate() const { return myModuleUpdate; }
    bool isDimming() const { return myDimming; }
    bool isRunningLight() const { return myRunningLight; }
    float getRunningStep() const { return myRunningStep; }
    float getRunningRange() const { return myRunningRange; }

  private:
    // Read-only: a double click changes nothing.
    std::optional<float> doubleClickValue() const override { return std::nullopt; }
    // The bytes of one blob port and its poll countdown. Each blob port keeps its own, so a meter
    // with both bound shows each blob as read.
    struct Blob {
        uint8_t bytes[kChannels] = {};
        int countdown = 0;
    };
    bool pollBlob(int inPort, Blob &ioBlob, bool inWithDivisor);
    void pollValue();
    void reannounceModule(const ParamInfo &inInfo);
    void drawMarkers(AM_Context *inContext);
    void drawCells(AM_Context *inContext, AM_Graphic *inGraphic);

    Blob myMarkers;
    Blob myCells;
    int32_t myDivisor = 0;
    bool myVertical = false;
    bool myModuleUpdate = false;
    bool myDimming = false;
    bool myRunningLight = false;
    float myRunningStep = 0.0f;
    float myRunningRange = 1.0f;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kMeterType = AM_controlTypeRow<AM_View_Meter, 103, 16>("Meter", 0x1700);
static_assert(isValidControlTypeRow(kMeterType));
