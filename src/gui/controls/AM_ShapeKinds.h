#pragma once
// The seven vector shapes a GUI script declares by type name ("rotate tri", "tick ring",
// "lolli rect", "circ", "rounded rect", "star shape", "captioned rect"). Each is made with the view
// manager and the theme number, as the GRAPHIC line's factory hook passes them (AM_newShape).
//
// Angles are degrees. Unless a kind says otherwise, a polar point at radius r and angle a is
// (cx + sin(a) r, cy - cos(a) r): 0 straight up, growing clockwise.
//
// Property values read from a script are kept exactly as read, so a load and a save write them
// back unchanged; the drawing takes each through its edit range (NaN as the minimum) wherever it
// sizes a loop, a buffer, a divisor or a distance from the centre, so any value draws inside the
// rectangle. Angles only need to be finite.

#include "gui/controls/AM_Shape.h"

class AM_Colour;
class AM_Context;

// ---- Kinds that describe their properties through the generic records -----------------------------

// A filled triangle pointing outward from the centre at the angle the value picks between
// minAngle and maxAngle; its apex angle is arrowAngle. Keeps the graphic's "Shape %d" name.
class AM_ShapeRotateTri : public AM_Shape {
  public:
    AM_ShapeRotateTri(AM_ViewMan *inViewMan, int32_t inTheme);

    const char *getTypeName() const override { return "rotate tri"; }
    int getColourCount() const override { return 1; }
    int getProperties(ControlProperty *outRecords, int inCapacity) override;
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override;
    // The three corners, the last one twice.
    int getOutline(AM_Point *outPoints, const AM_Rect &inRect, float inValue, int inCapacity) override;

    // Tip, then the corners at t - arrowAngle / 2 and t + arrowAngle / 2.
    void corners(const AM_Rect &inRect, float inValue, AM_Point outCorners[3]) const;

    float minAngle = -150.0f;
    float maxAngle = 150.0f;
    float innerRadius = 50.0f; // percent of half the width
    float outerRadius = 70.0f;
    float arrowAngle = 60.0f;
};

// Ticks on a ring between minAngle and maxAngle: numTicks main ticks with numDivs division ticks
// between neighbours; bars (shape 0) or dots (shape 1). A gradient colour gives each tick its own.
class AM_ShapeTickRing : public AM_Shape {
  public:
    static constexpr int kMaxDotPoints = 50;

    AM_ShapeTickRing(AM_ViewMan *inViewMan, int32_t inTheme);

    const char *getTypeName() const override { return "tick ring"; }
    int getColourCount() const override { return 1; }
    int getProperties(ControlProperty *outRecords, int inCapacity) override;
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override;

    // How many ticks a draw makes, and whether tick i is a main tick.
    int tickCount() const;
    bool isMainTick(int inIndex) const;

    float minAngle = -150.0f;
    float maxAngle = 150.0f;
    float numTicks = 5.0f;
    float numDivs = 0.0f;
    float innerRadius = 50.0f; // percent of half the width
    float outerRadius = 70.0f;
    float tickWidth = 2.0f;  // percent of half the width
    float divWidth = 1.0f;   // percent of a main tick's width
    float divLen = 0.0f;     // percent of the outer radius
    float shape = 0.0f;      // 0 bars, 1 dots, anything else nothing
};

// ---- Kinds that keep their own property list ----------------------------------------------------

// One property of a kind that writes and reads its properties itself.
struct AM_ShapePropertyInfo {
    const char *name;       // what the shape lab shows
    const char *scriptName; // the GR_PROPERTY line's name
    int id;                 // the line's id; -1: any id reads it
    float minimum, maximum, step, initial;
    const char *infoFormat; // the info line's text for an edit; null: "%s: %.2f" with the name
    int writeRank;          // the order of the lines in a script
};

// What a kind with its own property list is: the script's type name, the colour slots it draws
// with, its properties, the info line's title for an edit and the name of its instances.
struct AM_ExplicitShapeKind {
    const char *typeName;
    int colourCount;
    const AM_ShapePropertyInfo *info;
    int infoCount;
    const char *infoTitle;
    const char *instanceName;
};

class AM_ExplicitShape : public AM_Shape {
  public:
    static constexpr int kMaxProperties = 8;

    const char *getTypeName() const override { return myTypeName; }
    int getColourCount() const override { return myColourCount; }
    // Draws nothing without a context or into a rectangle that is not finite or has no area; the
    // kind draws the rest (angle and alpha are not used).
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) final;
    void writeDescription(FILE *inFile) override;
    int getPropertyCount() override { return myInfoCount; }
    // "huh?" past the end.
    const char *getPropertyName(int inIndex) override;
    // Also shows the property in info line 1 and redraws the controls.
    void setPropertyValue(int inIndex, float inDelta) override;
    float *getPropertyField(int inIndex) override;

  protected:
    // Names itself "<instanceName> #<instance>".
    AM_ExplicitShape(AM_ViewMan *inViewMan, int32_t inTheme, const AM_ExplicitShapeKind &inKind);
    // Its own GR_PROPERTY lines, by name (and id where the kind numbers them), read with "%f" and no
    // range; a text that is not a number leaves the value and is logged.
    bool readOwnProperty(const char *inName, int inId, const char *inValueText) override;
    // The edit range of property i (some depend on others).
    virtual void editRange(int inIndex, float &outMinimum, float &outMaximum) const;
    // The kind's drawing, into a context and a drawable rectangle.
    virtual void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue,
                           const AM_Colour *inColour1, const AM_Colour *inColour2) = 0;
    float value(int inIndex) const { return myValues[inIndex]; }

    const char *myTypeName;
    int myColourCount;
    const AM_ShapePropertyInfo *myInfo;
    int myInfoCount;
    const char *myInfoTitle;
    float myValues[kMaxProperties] = {};
};

// A rounded rectangle with a border and, from 16 pixels on, a soft drop shadow of up to 10 pixels.
class AM_LolliRect : public AM_ExplicitShape {
  public:
    enum { kBorder, kRadius, kShadowSize, kShadowAlpha };
    AM_LolliRect(AM_ViewMan *inViewMan, int32_t inTheme);

  protected:
    // Ignores the override colours.
    void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *inColour1,
                   const AM_Colour *inColour2) override;
};

// A ring segment whose radii and angles move from one set of properties at value 0 to another at
// value 1, in a colour blended along three colours; a fourth colour marks the segment's end.
class AM_ShapeCirc : public AM_ExplicitShape {
  public:
    enum { kAS0, kAE0, kRI0, kRO0, kAS1, kAE1, kRI1, kRO1 };
    AM_ShapeCirc(AM_ViewMan *inViewMan, int32_t inTheme);

    // The ring a draw fills: radii and the angles from the smaller to the larger, in the ring
    // fill's angles (0 pointing right, growing counter-clockwise).
    struct Ring {
        AM_Point centre;
        float inner, outer, start, end;
        float endAngle; // where the segment ends (start + arc), for the end mark
    };
    Ring ringAt(const AM_Rect &inRect, float inValue) const;

  protected:
    void editRange(int inIndex, float &outMinimum, float &outMaximum) const override;
    // Ignores the override colours.
    void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *inColour1,
                   const AM_Colour *inColour2) override;
};

// A rectangle with rounded corners and a border; square corners below a radius of one pixel.
class AM_RoundRect : public AM_ExplicitShape {
  public:
    enum { kBorder, kRadius };
    AM_RoundRect(AM_ViewMan *inViewMan, int32_t inTheme);

  protected:
    void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *inColour1,
                   const AM_Colour *inColour2) override;
};

// A regular polygon turned by the value, with rounded corners and, with a bow, inward-bent edges.
class AM_ShapeStar : public AM_ExplicitShape {
  public:
    enum { kMinAngle, kMaxAngle, kNumEdges, kCornerRadius, kEdgeBow };
    static constexpr int kMaxPoints = 600;
    AM_ShapeStar(AM_ViewMan *inViewMan, int32_t inTheme);

    int getOutline(AM_Point *outPoints, const AM_Rect &inRect, float inValue, int inCapacity) override;

    // The outline into a buffer of kMaxPoints; the count.
    int outline(AM_Point *outPoints, const AM_Rect &inRect, float inValue) const;

  protected:
    void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *inColour1,
                   const AM_Colour *inColour2) override;
};

// A panel: a caption band of a fixed height over a body, with a border whose lower-right half may
// take a colour of its own.
class AM_CaptionRect : public AM_ExplicitShape {
  public:
    enum { kBorder, kRadius, kCaption };
    AM_CaptionRect(AM_ViewMan *inViewMan, int32_t inTheme);

  protected:
    void drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *inColour1,
                   const AM_Colour *inColour2) override;

  private:
    void drawRounded(AM_Context *inContext, const AM_Rect &inRect, float inRadius, float inBorder,
                     AM_Colour *const inColours[4]);
    void drawSquare(AM_Context *inContext, const AM_Rect &inRect, float inBorder, AM_Colour *const inColours[4]);
};
