#pragma once
// What the four-band and six-band equaliser views share: settings and meter values of their own,
// a response curve drawn twice (settings and the meter values the module really uses), a handle
// per band and one for the output gain, the drags, the Alt copy and the copy/paste/clear/mode menu.
// The two views differ only in their layout (band count, names, defaults, shape table and
// clipboard). Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/draw/AM_Geometry.h"
#include "gui/editors/AM_EQBandShapes.h"
#include "gui/editors/AM_PlotEditor.h"

#include <cstdint>
#include <initializer_list>

struct AM_PopupMenuItem;

class AM_EQViewBase : public AM_PlotEditor {
  public:
    static constexpr int kMaxBands = 6;
    static constexpr int kMaxSettings = 3 * kMaxBands + 1;
    static constexpr int kPoints = AM_EQBandShapes::kPoints;
    static constexpr float kXOffset = 10.0f;

    // A view kind. Settings are, in port order, the band frequencies, the band gains, the band Q
    // values and the output gain; the meter ports follow with the same order; the "EQ Mode" port
    // is last.
    struct Layout {
        const char *typeName; // the script's type name, also the start of the view's name
        int bands;
        int maxModeItem;             // menu items 4 .. this set the mode ("EQ" .. "panned BPs")
        const PortDescriptor *ports; // 2 * settings + 1
        const char *graphicSlots;    // background, the band handles, the gain handle
        const float *defaults;       // settings
        const float *meterDefaults;
        float *clipboard; // process-wide, one per view kind
        // The band's shape in an EQ mode; null when the band adds nothing.
        AM_EQBandShapes::ShapeFunction (*shapeOf)(int inMode, int inBand);
    };

    // The port and graphic slot names of a kind with these band names, in the layout's order: each
    // band's "Freq" and "Gain" port, its Q port ("S/Q Low" and "S/Q High" at the two shelves),
    // "Output Gain", the same again with " M" as meter ports, and "EQ Mode" last; the slots are
    // the type name followed by "Background", "Handle1" .. and "GainHandle".
    template <int Bands> struct Names {
        static_assert(Bands >= 2 && Bands <= kMaxBands);
        PortDescriptor ports[6 * Bands + 3];
        char graphicSlots[Bands + 2][32];
    };
    template <int Bands>
    static constexpr Names<Bands> makeNames(const char *inTypeName, const char *const (&inBands)[Bands]);

    // Both kinds' size when the script gives none.
    static constexpr int kDefaultWidth = 221;
    static constexpr int kDefaultHeight = 117;

    AM_EQViewBase(AM_ViewMan *inViewMan, const AM_Rect &inBounds, const Layout &inLayout);
    ~AM_EQViewBase() override = default;

    // The view's own settings (ports 0 .. settings - 1); none for the other ports.
    const void *fetchParameterValue(int inPort) override;
    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    // The bound meter ports, read through the view interface; redrawn on a change only.
    void timerTick() override;
    void draw(AM_Context *inContext) override;

    // ---- For tests and the bench ------------------------------------------------------------
    int getSettingCount() const { return 3 * myLayout.bands + 1; }
    int getModePort() const { return 2 * getSettingCount(); }
    int getBandCount() const { return myLayout.bands; }
    float getSetting(int inIndex) const { return mySettings[inIndex]; }
    float getMeterValue(int inIndex) const { return myMeters[inIndex]; }
    int getMode() const { return myMode; }
    int getDraggedHandle() const { return myDragged; }
    // The 101 screen points of the settings curve or the meter curve.
    void computeCurve(bool inMeters, AM_Point *outPoints) const;
    // Where band b's handle graphic is drawn (and hit); the gain handle is band = band count.
    AM_Rect handleRect(int inHandle) const;
    // The middle line the bands' gains are drawn from.
    float middleY() const { return myGeometry.getBounds().y + (myGeometry.getBounds().h - 1.0f) / 2.0f; }

  protected:
    // Names the view "<kind> <instance>", gives it its type and sets up the layout's ports, four
    // colour slots, the graphic slots (background, a handle per band, the gain handle) and the timer.
    void setUpView(const AM_ControlTypeRow &inType);
    int freqPort(int inBand) const { return inBand; }
    int gainPort(int inBand) const { return myLayout.bands + inBand; }
    int qPort(int inBand) const { return 2 * myLayout.bands + inBand; }
    int outputGainPort() const { return 3 * myLayout.bands; }
    void sendSetting(int inPort, float inValue);
    void copyFromMeters();
    void openMenu(float inX, float inY);
    bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) override;
    void drawCurve(AM_Context *inContext, bool inMeters);

    const Layout &myLayout;
    float mySettings[kMaxSettings] = {};
    float myMeters[kMaxSettings] = {};
    int myMode = 0;
    int myDragged = -1; // a band, the band count for the output gain, -1 none
    bool mySecondary = false;
    float myLastY = 0.0f;
};

namespace AM_EQNameText {
// Appends the texts to the name, cut to its 31 characters.
constexpr void append(char (&ioName)[32], std::initializer_list<const char *> inTexts) {
    int length = 0;
    while (ioName[length])
        ++length;
    for (const char *text : inTexts)
        for (; *text && length < 31; ++text)
            ioName[length++] = *text;
}

constexpr void setPort(PortDescriptor &outPort, int inId, const int32_t *inTypes,
                       std::initializer_list<const char *> inTexts) {
    outPort.id = inId;
    outPort.numTypes = 1;
    outPort.types = inTypes;
    append(outPort.name, inTexts);
}
} // namespace AM_EQNameText

template <int Bands>
constexpr AM_EQViewBase::Names<Bands> AM_EQViewBase::makeNames(const char *inTypeName,
                                                               const char *const (&inBands)[Bands]) {
    using namespace AM_EQNameText;
    using AM_PortTypes::kFloat, AM_PortTypes::kInt, AM_PortTypes::kMeter;
    Names<Bands> names{};
    constexpr int settings = 3 * Bands + 1;
    PortDescriptor *ports = names.ports;
    for (int b = 0; b < Bands; ++b) {
        setPort(ports[b], b, kFloat, {"Freq ", inBands[b]});
        setPort(ports[Bands + b], Bands + b, kFloat, {"Gain ", inBands[b]});
        const bool shelf = b == 0 || b == Bands - 1;
        setPort(ports[2 * Bands + b], 2 * Bands + b, kFloat,
                {shelf ? (b == 0 ? "S/Q Low" : "S/Q High") : "Q ", shelf ? "" : inBands[b]});
        const char digit[2] = {static_cast<char>('1' + b), 0};
        append(names.graphicSlots[1 + b], {inTypeName, "Handle", digit});
    }
    setPort(ports[settings - 1], settings - 1, kFloat, {"Output Gain"});
    for (int p = 0; p < settings; ++p)
        setPort(ports[settings + p], settings + p, kMeter, {ports[p].name, " M"});
    setPort(ports[2 * settings], 2 * settings, kInt, {"EQ Mode"});
    append(names.graphicSlots[0], {inTypeName, "Background"});
    append(names.graphicSlots[Bands + 1], {inTypeName, "GainHandle"});
    return names;
}

// An equaliser view of so many bands. Each kind defines its layout beside its type row; the copy
// buffer is process-wide, one per kind (initially 0).
template <int Bands> class AM_EQView : public AM_EQViewBase {
  public:
    static constexpr int kSettings = 3 * Bands + 1;
    static constexpr int kNumPorts = 2 * kSettings + 1;
    static const Layout kLayout;
    // The kind's type row, declared beside it.
    static const AM_ControlTypeRow &type();
    static inline float ourClipboard[kSettings] = {};

    AM_EQView(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_EQViewBase(inViewMan, inBounds, kLayout) {
        setUpView(type());
    }
};
