// A control's lines of the GUI script: what it writes and how it reads the PROPERTY lines
// addressed to it. Names and texts go through scriptSafeText, so nothing written can open a quote,
// a comment or a new line when the script is read back.

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string safe(const char *inText) {
    return scriptSafeText(inText);
}

// Writes one record as a PROPERTY line. Float, int and yes/no values that equal the record's
// default are left out, so a script carries just the differences, and reading it back relies on
// the control already holding its defaults. inControl arrives already passed through safe; only
// the record's own name and text are made safe here.
void writeRecord(FILE *inFile, const std::string &inControl, const ControlProperty &inRecord) {
    if (!inRecord.value)
        return;
    const std::string name = safe(inRecord.name);
    switch (inRecord.kind) {
    case kPropertyFloat: {
        const float value = *static_cast<const float *>(inRecord.value);
        // The comparison is exact: a value that differs from the default by a rounding error is
        // still written, even if it prints the same digits.
        if (value == inRecord.defaultValue)
            return;
        // The step picks the precision. With a step of 0.001 the value 0.126 is written as
        // 0.12600; with a step of 0.01 or more it becomes 0.13, so digits finer than the step's
        // two decimals do not survive a save.
        const char *format = inRecord.step < 0.01f ? "\nPROPERTY control='%s' name='%s' id='0' value='%.5f'"
                                                   : "\nPROPERTY control='%s' name='%s' id='0' value='%.2f'";
        std::fprintf(inFile, format, inControl.c_str(), name.c_str(), static_cast<double>(value));
        break;
    }
    case kPropertyInt: {
        const int32_t value = *static_cast<const int32_t *>(inRecord.value);
        // Defaults are held as floats for every kind; the cast drops any fraction, so a default of
        // 2.9 compares as 2.
        if (value == static_cast<int32_t>(inRecord.defaultValue))
            return;
        // A value with an entry in the name table is written as that name, which readRecord looks
        // up again; without an entry the plain number is written.
        if (const char *text = nameTableEntry(inRecord.valueNames, value))
            std::fprintf(inFile, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", inControl.c_str(),
                         name.c_str(), safe(text).c_str());
        else
            std::fprintf(inFile, "\nPROPERTY control='%s' name='%s' id='0' value='%d'", inControl.c_str(),
                         name.c_str(), value);
        break;
    }
    case kPropertyText:
        // Text has no default to compare with, so it is written on every save, even when empty.
        std::fprintf(inFile, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", inControl.c_str(),
                     name.c_str(), safe(static_cast<const char *>(inRecord.value)).c_str());
        break;
    case kPropertyYesNo: {
        const bool value = *static_cast<const bool *>(inRecord.value);
        // A yes/no default counts as YES only when it is exactly 1.0; any other number means NO.
        if (value == (inRecord.defaultValue == 1.0f))
            return;
        std::fprintf(inFile, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", inControl.c_str(),
                     name.c_str(), value ? "YES" : "NO");
        break;
    }
    default:
        break;
    }
}

// Parses the text and stores it through the record's pointer, straight into the field it points
// at. The kind alone decides which type is written there, so a record's kind must match the real
// type of its field.
void readRecord(const ControlProperty &inRecord, const char *inValue) {
    if (!inRecord.value)
        return;
    switch (inRecord.kind) {
    case kPropertyFloat: {
        // Zero is what remains when the text holds no number; the record's default is not used
        // here.
        float value = 0.0f;
        AM_STD::SScanf(inValue, "%f", &value);
        *static_cast<float *>(inRecord.value) = value;
        break;
    }
    case kPropertyInt: {
        int value = 0;
        if (inRecord.valueNames) {
            int index = -1;
            // The table is a run of fixed cells of kGuiNameSize characters, so entry 2 starts at 2
            // * kGuiNameSize. A cell whose first character is zero ends the search, so every table
            // needs such a cell after its last name.
            for (int i = 0; inRecord.valueNames[i * kGuiNameSize] != 0; ++i)
                if (std::strncmp(inRecord.valueNames + i * kGuiNameSize, inValue, kGuiNameSize) == 0) {
                    index = i;
                    break;
                }
            // The entry's position is the value, and it must also lie within the record's limits.
            // With limits 0 to 2, a name found at position 3 is refused like an unknown one (index
            // -1), and the default is stored.
            const bool inRange = index >= 0 && static_cast<float>(index) >= inRecord.minimum &&
                                 static_cast<float>(index) <= inRecord.maximum;
            value = inRange ? index : static_cast<int>(inRecord.defaultValue);
        } else {
            AM_STD::SScanf(inValue, "%d", &value);
        }
        *static_cast<int32_t *>(inRecord.value) = value;
        break;
    }
    case kPropertyText: {
        // The record's maximum is the buffer's capacity; a text never runs past it.
        const int capacity =
            inRecord.maximum >= 1.0f && inRecord.maximum < 1.0e6f ? static_cast<int>(inRecord.maximum) : 0;
        // A maximum of 64 gives a capacity of 64, while 0.5 or 1.0e6 gives 0. In that case the
        // field keeps its old text.
        if (capacity < 1) {
            AM_STD::debugLog("text property %s has no capacity, not read", inRecord.name);
            return;
        }
        AM_STD::copyCut(static_cast<char *>(inRecord.value), capacity, inValue);
        break;
    }
    // Only the exact capitals YES give true; "yes", "1" or an empty text all store false.
    case kPropertyYesNo:
        *static_cast<bool *>(inRecord.value) = std::strcmp(inValue, "YES") == 0;
        break;
    default:
        break;
    }
}

} // namespace

// The control's own extra lines follow only if its CONTROL line was written, as they refer to it
// by name. That result also guarantees the file is not null for the cast.
void AM_ViewControl::writeControl(void *inFile) {
    if (writeControlLine(inFile))
        writeOwnControlLines(static_cast<FILE *>(inFile), safe(myName));
}

// Returns false, with nothing written, for a control without a type name or for a null file. A
// disposed control is logged but still written.
bool AM_ViewControl::writeControlLine(void *inFile) {
    if (isDisposed())
        AM_STD::debugLog("%s OUTPUTTING DESPITE DISPOSEFLAG!!!!\n", myName);
    const char *type = getTypeName();
    if (!type || !*type) {
        AM_STD::debugLog("\n# unspecified control %s", myName);
        return false;
    }
    FILE *file = static_cast<FILE *>(inFile);
    if (!file)
        return false;
    const std::string name = safe(myName);
    std::fprintf(file, "\n\nCONTROL type='%s' name='%s'", safe(type).c_str(), name.c_str());
    // The parent decides how its child's position is stated; a control without a parent is written
    // with its bounds as they are. Width and height come from the control in both cases.
    const AM_ViewControl *placing = parentControl();
    const AM_Rect &bounds = myGeometry.getBounds();
    const AM_Point place = placing ? placing->getScriptPlace(*this) : AM_Point{bounds.x, bounds.y};
    std::fprintf(file, " bounds='%.2f %.2f %.2f %.2f'", static_cast<double>(place.x),
                 static_cast<double>(place.y), static_cast<double>(bounds.w), static_cast<double>(bounds.h));
    if (AM_ViewControl *parent = parentControl())
        std::fprintf(file, " parent='%s'", safe(parent->getName()).c_str());
    // The mask is written in hexadecimal without a prefix: a mask of 16 appears as 10, so a reader
    // must parse it as hex.
    std::fprintf(file, " layerMask='%x'", static_cast<unsigned>(myLayerMask));

    for (int slot = 0; slot < mySlots.getNumColourSlots(); ++slot) {
        // A slot filled by the running GUI is written as "none", since its colour does not belong
        // to the script; readCommonProperty ignores such a slot in turn. Every slot gets a line,
        // so ids match slot numbers.
        const AM_Colour *colour = mySlots.isRunningColourSlot(slot) ? nullptr : mySlots.colours()[slot];
        std::fprintf(file, "\nPROPERTY control='%s' name='colours' id='%d' value='%s'", name.c_str(), slot,
                     colour ? safe(colour->getName()).c_str() : "none");
    }
    for (int slot = 0; slot < mySlots.getNumGraphicSlots(); ++slot)
        std::fprintf(file, "\nPROPERTY control='%s' name='graphics' id='%d' value='%s'", name.c_str(), slot,
                     mySlots.graphics()[slot] ? safe(mySlots.graphics()[slot]->getName()).c_str() : "none");

    AM_View_Interface *vi = viewInterface();
    for (int p = 0; vi && p < myPorts.getNumPorts(); ++p) {
        const ControlPort &port = myPorts[p];
        if (!port.parameter)
            continue;
        // A port moved to another block of parameters is written with its base parameter.
        const ParamInfo *base = vi->getParameterInfo(port.parameter->id - port.idBase);
        // Subtracting the port's offset leads back to the base: id 37 with idBase 32 looks up 5.
        // If that id is unknown, the parameter now on the port is written instead.
        if (!base)
            base = port.parameter;
        const ModuleInfo *module = vi->getModuleInfo(base->moduleIndex);
        // One character longer than the field, leaving room for a terminator after a short name
        // that fills it completely.
        char key[sizeof base->shortName + 1];
        AM_STD::copyCut(key, sizeof key, base->shortName);
        std::fprintf(file, "\nPARAMETER control='%s' port='%s' module='%s' parameter='%s'", name.c_str(),
                     safe(port.descriptor->name).c_str(), module ? safe(module->shortName).c_str() : "",
                     safe(key).c_str());
        // A unit the table chose came from "generic" and is chosen again on reading: scripts keep
        // the name they were written with.
        if (port.formatter)
            std::fprintf(file, " valuestring='%s'",
                         dynamic_cast<const AM_UnitValueToString *>(port.formatter)
                             ? "generic"
                             : safe(port.formatter->getName()).c_str());
    }
    return true;
}

// Turns the child's bounds into an offset from this control's corner: a child at x 130 in a parent
// at x 100 is written as 30.
AM_Point AM_ViewControl::getScriptPlace(const AM_ViewControl &inChild) const {
    const AM_Rect &child = inChild.geometry().getBounds(), &own = myGeometry.getBounds();
    return {child.x - own.x, child.y - own.y};
}

// Writes the lines that may refer to other controls: prototype and listeners, then the property
// records, then the control's own extras. Reading a prototype looks its name up among existing
// controls, so that control must have been created before the line is read.
void AM_ViewControl::writeProperties(void *inFile) {
    FILE *file = static_cast<FILE *>(inFile);
    if (!file)
        return;
    const std::string name = safe(myName);
    if (myPrototype)
        std::fprintf(file, "\nPROPERTY control='%s' name='prototype' id='0' value='%s'", name.c_str(),
                     safe(myPrototype->getName()).c_str());
    for (int slot = 0; slot < myPorts.getNumListeners(); ++slot) {
        const ControlPort *port = myPorts.getListener(slot);
        const PortDescriptor *descriptor = myPorts.getListenerDescriptor(slot);
        if (!port || !descriptor || !port->owner)
            continue;
        std::fprintf(file, "\nLISTENER control='%s' port='%s' listento='%s' extport='%s'", name.c_str(),
                     safe(descriptor->name).c_str(), safe(port->owner->getName()).c_str(),
                     safe(port->descriptor->name).c_str());
    }
    // Zeroed records keep a null value pointer wherever getProperties fills nothing in, and
    // writeRecord skips those.
    ControlProperty records[kMaxControlProperties] = {};
    const int count = std::min(getProperties(records), kMaxControlProperties);
    for (int i = 0; i < count; ++i)
        writeRecord(file, name, records[i]);
    writeOwnProperties(file, name);
}

// Writes each control before its children, so a parent's name has already appeared when a child's
// line refers to it. Siblings are walked in the loop, and recursion goes only as deep as the
// nesting.
void AM_writeControls(AM_ViewControl *inFirst, void *inFile) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        control->writeControl(inFile);
        if (AM_ViewControl *child = control->firstChildControl())
            AM_writeControls(child, inFile);
    }
}

void AM_writeAllProperties(AM_ViewControl *inFirst, void *inFile) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        control->writeProperties(inFile);
        if (AM_ViewControl *child = control->firstChildControl())
            AM_writeAllProperties(child, inFile);
    }
}

// Both readers see every named property: readOwnProperty is called even when the common one has
// already used the name. A missing value is passed on as an empty text, so neither has to handle
// null.
void AM_ViewControl::readProperty(const char *inName, int32_t inId, const char *inValue) {
    if (!inName)
        return;
    const char *value = inValue ? inValue : "";
    readCommonProperty(inName, inId, value);
    readOwnProperty(inName, inId, value);
}

void AM_ViewControl::readCommonProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "prototype") == 0) {
        // A prototype name that matches no control does not end here; the search goes on through
        // the property records below.
        if (AM_ViewControl *prototype = AM_findControl(myViewMan, inValue)) {
            myPrototype = prototype;
            return;
        }
    } else if (std::strcmp(inName, "colours") == 0) {
        // Ids outside the control's slots are ignored, and so is a slot the running GUI fills.
        if (inId >= 0 && inId < mySlots.getNumColourSlots() && !mySlots.isRunningColourSlot(inId)) {
            mySlots.colours()[inId] = myViewMan ? myViewMan->getRegistry().findColourNamed(inValue) : nullptr;
            invalidate();
        }
        return;
    } else if (std::strcmp(inName, "graphics") == 0) {
        if (inId >= 0 && inId < mySlots.getNumGraphicSlots()) {
            AM_Graphic *graphic = myViewMan ? myViewMan->getRegistry().findGraphic(inValue) : nullptr;
            mySlots.graphics()[inId] = graphic;
            if (graphic)
                graphic->load(this);
            invalidate();
        }
        return;
    }
    // The records carry pointers to the values, so they are fetched afresh for each line, and
    // readRecord then changes the value in place. The first record with a matching name takes it.
    ControlProperty records[kMaxControlProperties] = {};
    const int count = std::min(getProperties(records), kMaxControlProperties);
    for (int i = 0; i < count; ++i) {
        if (std::strncmp(records[i].name, inName, sizeof records[i].name) == 0) {
            readRecord(records[i], inValue);
            invalidate();
            return;
        }
    }
}
