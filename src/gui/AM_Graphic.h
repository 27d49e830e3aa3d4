#pragma once
// Graphics: named, drawable pictures that controls show in their graphic slots. The base, the
// bitmap graphic (whose loading and drawing the back end supplies) and the multi-frame graphic
// whose frames a control's value picks (knob strips, LEDs).

#include "gui/AM_ControlProperty.h"
#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <cstdio>

class AM_Colour;
class AM_Context;

class AM_Graphic : public AM_GuiObject {
  public:
    // Named "Shape %d" from the process-wide graphic counter, which is then advanced; 256 × 256,
    // scalable, type flag 0x1000.
    AM_Graphic(AM_ViewMan *inViewMan, int32_t inKey);
    ~AM_Graphic() override;

    // Message 25 (write the GUI script, data = the script's FILE*): a mutable graphic writes its
    // lines.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    virtual int isHighQuality() const { return myHighQuality; }
    // Counts a use by a control; the first use loads every child in order and returns the last
    // result, later uses return 0.
    virtual int load(AM_GuiObject *inUser);
    virtual void setPathId(int inPathId) { myPathId = inPathId; }
    virtual int getPathId() const { return myPathId; }
    // The first graphic with this name and key, searching this graphic, its subtree and its
    // following siblings depth first; null when none.
    virtual AM_Graphic *findGraphic(const char *inName, int32_t inKey);
    virtual const char *getTypeName() const { return "no type"; }
    // 0 plain, 1 bitmap, 2 vector shape.
    virtual int getKind() const { return myKind; }
    virtual float getWidth() const { return myWidth; }
    virtual float getHeight() const { return myHeight; }
    virtual void setWidth(float inWidth) { myWidth = inWidth; }
    virtual void setHeight(float inHeight) { myHeight = inHeight; }
    virtual int isScalable() const { return myScalable; }
    virtual void setScalable(int inScalable) { myScalable = inScalable; }
    // Passes the reset to the first child and to the next sibling.
    virtual void reset();
    // Passes the value to the next sibling.
    virtual void setValue(float inValue);
    // The full drawing form: value 0..1 (frame choice), angle in degrees, alpha 0..1 and two
    // override colours (null unless given).
    virtual void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle,
                      float inAlpha, const AM_Colour *inColour1 = nullptr,
                      const AM_Colour *inColour2 = nullptr) = 0;
    // draw at the value with angle 0, full opacity and no override colours.
    virtual void drawDefault(AM_Context *inContext, const AM_Rect &inRect, float inValue = 0.0f);
    // The GRAPHIC line and its GR_PROPERTY lines; nothing for a null file.
    virtual void writeDescription(FILE *inFile);
    // A GR_PROPERTY line read back: width, height, scalable, then the property records by name.
    virtual void setProperty(const char *inName, int inId, const char *inValueText);
    // The editable property records (at most inCapacity); none in the base.
    virtual int getProperties(ControlProperty *outRecords, int inCapacity) { return 0; }

    // Set by bitmap back ends when the picture has see-through pixels (no opaque fast copy then).
    bool hasTransparency() const { return myTransparency; }
    void setTransparency(bool inTransparency) { myTransparency = inTransparency; }
    void setHighQuality(int inHighQuality) { myHighQuality = inHighQuality; }
    int32_t getKey() const { return myKey; }
    int32_t getUseCount() const { return myUseCount; }

    // The counter behind "Shape %d" and "png %d", for tests that check numbers.
    static void resetNameCounter();
    static int getNameCounter();

  protected:
    int32_t myHighQuality = 0;
    int32_t myPathId = 0;
    int32_t myKind = 0;
    float myHeight = 256.0f;
    float myWidth = 256.0f;
    int32_t myScalable = 1;
    int32_t myKey = 0;
    int32_t myUseCount = 0;
    bool myTransparency = false;
};

// A PNG bitmap graphic. Loading and drawing the bitmap are the back end's; this base draws nothing.
class AM_PngGraphic : public AM_Graphic {
  public:
    static constexpr int kFileNameSize = 64;

    // Named after the file: a name of 31 characters or more gives "png %d" (the graphic counter's
    // current value), one longer than 8 characters loses its last 4 (the extension).
    AM_PngGraphic(AM_ViewMan *inViewMan, const char *inFileName, int32_t inKey);

    // Message 25 writes only once a control has used the graphic; other messages always pass.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    const char *getTypeName() const override { return "png"; }
    void writeDescription(FILE *inFile) override;
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override {}

    virtual int getBitmapMode() const { return myBitmapMode; }
    virtual const char *getFilename() const { return myFileName; }
    // This graphic when the file names are equal, else the next sibling's answer; null at the end.
    virtual AM_PngGraphic *findByFilename(const char *inFileName);

  protected:
    // Read by the back end.
    int32_t myBitmapMode = 1;
    float myBitmapScale = 1.0f;
    char myFileName[kFileNameSize] = {};
};

// Frames (child graphics) picked by a value: a knob strip (name suffix "_rot%d": the degrees the
// whole strip turns through, drawn between frames with rotation), or an LED ("_LED": the LED value
// picks the frame, the drawing value fades it).
class AM_MultiFrameGraphic : public AM_Graphic {
  public:
    AM_MultiFrameGraphic(AM_ViewMan *inViewMan, int32_t inKey);

    int setName(const char *inName) override;
    int load(AM_GuiObject *inUser) override;
    // In LED mode tells the controls (message 40) and keeps the value; then the next sibling.
    void setValue(float inValue) override;
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override;

    // Inserts the frame among the frames in byte order of the names (after equal names).
    virtual void insertFrameSorted(AM_Graphic *inFrame);
    virtual void addFrame(AM_Graphic *inFrame);

    int32_t getFrameCount() const { return myFrameCount; }
    float getRotation() const { return myRotation; }
    float getLedValue() const { return myLedValue; }
    bool isLedMode() const { return myLedMode; }

  private:
    AM_Graphic *frameAt(int inIndex) const;

    int32_t myFrameCount = 0;
    float myRotation = 0.0f;
    float myLedValue = 0.0f;
    bool myLedMode = false;
};
