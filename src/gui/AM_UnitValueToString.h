#pragma once
// Value texts with units for the editor's info line. The engine's parameter records carry no
// unit, so the editor keeps its own table: module kind (the module's short name without its
// number) and parameter key to a formatter, each row guarded by the parameter's range so that a
// module of another make under the same name keeps the plain number. A parameter without a row
// keeps "generic".

#include "gui/AM_ValueToStringObject.h"

class AM_View_Interface;

// The formatters of the table; the kind decides the text.
class AM_UnitValueToString : public AM_ValueToStringObject {
  public:
    enum class Unit {
        kPercent,     // the value is a percentage
        kPan,         // -100 left .. 100 right
        kDecibel,     // the value is in dB
        kGainDecibel, // a level in percent of full gain, shown in dB
        kSemitones,
        kCents,
        kMilliseconds,
        kCutoffNote, // a filter's cutoff note (12 below the sounding note), shown in Hz
        kBandNote,   // an equaliser band's note (57 below the note of 110 Hz at 69), shown in Hz
        kEnvTime,    // an envelope stage time, scaled by the module's time base
        kLfoRate,    // an LFO's rate factor on the module's sync value
        kValueName,  // a whole number by the module's own list of names ("1/4", "saw up")
    };
    AM_UnitValueToString(AM_ViewMan *inViewMan, const char *inName, Unit inUnit);

    void valueToString(const ParamInfo *inInfo, const float *inValue, char *outText,
                       int inCapacity = 32) const override;
    Unit getUnit() const { return myUnit; }

  private:
    void writeValueName(const ParamInfo *inInfo, float inValue, char *outText, int inCapacity) const;
    // Another parameter of the same module; false when it cannot be read.
    bool siblingValue(const ParamInfo *inInfo, const char *inKey, float &outValue) const;

    Unit myUnit;
};

// Registers one formatter of each unit with the manager.
void addUnitValueToStrings(AM_ViewMan *inViewMan);

// The formatter name of a module kind's parameter ("VCF", "Cut"), or null when the table has no
// row that matches the parameter's range.
const char *unitValueToStringName(const char *inModuleShortName, const ParamInfo *inInfo);

// The formatter a port takes when it binds a parameter: the one the port has when a script chose
// it by name, else the unit of the table, else "generic" for continuous values; whole numbers the
// script shows as "generic" read by their list names.
AM_ValueToStringObject *chooseValueToString(AM_ViewMan *inViewMan, AM_View_Interface *inViewInterface,
                                            const ParamInfo *inInfo, AM_ValueToStringObject *inCurrent);
