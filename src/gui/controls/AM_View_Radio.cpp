/*
 * Shows the set bits of up to eight parameters' maxima as a column of On/Off rows and flips a bit
 * on a click. Drawing and pressing both rebuild the row table with collectRows, so row j means the
 * same port and bit in either. A press finds its row through rowAt, reads the port's value and
 * sends it back with one bit flipped. A secondary press remembers the port instead and opens a
 * MIDI learn menu, whose choice menuCommand applies to that port.
 */
#include "gui/controls/AM_View_Radio.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/draw/AM_Context.h"

#include <cmath>
#include <cstring>

namespace {
const PortDescriptor kRadioPorts[AM_View_Radio::kNumPorts] = {
    {0, "Radio 1", 1, AM_PortTypes::kInt}, {1, "Radio 2", 1, AM_PortTypes::kInt},
    {2, "Radio 3", 1, AM_PortTypes::kInt}, {3, "Radio 4", 1, AM_PortTypes::kInt},
    {4, "Radio 5", 1, AM_PortTypes::kInt}, {5, "Radio 6", 1, AM_PortTypes::kInt},
    {6, "Radio 7", 1, AM_PortTypes::kInt}, {7, "Radio 8", 1, AM_PortTypes::kInt}};
// setup gets a pointer to the first name and a count, so the names lie at a fixed distance of 32
// bytes. The colour enumerators below follow the same order.
const char kRadioColourSlots[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char kRadioGraphicSlots[2][32] = {"RadioBackground", "RadioForeGround"};
enum { kRadioBackground, kRadioBorder, kRadioText, kRadioBackgroundHilite, kRadioTextHilite };

constexpr int kBitsPerPort = 32;
constexpr float kRadioFontSize = 9.0f, kRadioTextOffset = -2.0f;

// trunc of an engine or descriptor value; NaN and values beyond the bit range count as 0.
int64_t whole64(float inValue) {
    // The limit lies below 2^63 (about 9.2e18), so the cast cannot overflow. Fractions are cut
    // towards zero: 5.9 gives 5.
    return (std::isfinite(inValue) && std::fabs(inValue) < 4.0e18f) ? static_cast<int64_t>(inValue) : 0;
}
} // namespace

AM_View_Radio::AM_View_Radio(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kRadioType, "Radio");
    setup(0, kNumPorts, kRadioPorts, 0, nullptr, 5, kRadioColourSlots[0], 2, kRadioGraphicSlots[0], false);
}

// ---- Rows ---------------------------------------------------------------------------------------

int AM_View_Radio::collectRows(Row *outRows) const {
    // Walks the ports in order and each maximum from its lowest bit up. Maxima of 6 and 1 on ports
    // 0 and 1 give three rows: port 0 bit 2, port 0 bit 4, port 1 bit 1. Unbound ports and maxima
    // below 1 give none.
    int count = 0;
    for (int port = 0; port < myPorts.getNumPorts(); ++port) {
        const ParamInfo *info = myPorts[port].parameter;
        if (!info)
            continue;
        const int64_t maximum = whole64(info->maxValue);
        for (int k = 0; k < kBitsPerPort; ++k) {
            const int64_t bit = int64_t{1} << k;
            // No higher bit can be set once the bit exceeds the maximum, so the scan of this port
            // ends here.
            if (bit > maximum)
                break;
            if (!(maximum & bit))
                continue;
            // Eight ports of 32 bits could give 256 rows; stopping here keeps the caller's array
            // of kMaxRows from overflowing.
            if (count == kMaxRows) {
                AM_STD::debugLog("%s: more than %d rows, the rest are left out", myName, kMaxRows);
                return count;
            }
            outRows[count++] = {port, bit};
        }
    }
    return count;
}

// Reads the values kept in myPorts, without fetching. The bit position is the row number, not the
// parameter's bit: with rows for bits 2 and 4, a value of 4 gives state 2.
uint64_t AM_View_Radio::stateWord(const Row *inRows, int inCount) {
    uint64_t state = 0;
    for (int j = 0; j < inCount; ++j)
        if (whole64(myPorts[inRows[j].port].value) & inRows[j].bit)
            state |= uint64_t{1} << j;
    return state;
}

int AM_View_Radio::rowAt(float inY, int inCount) const {
    // The negated comparison also turns away a NaN height, and the count is tested before it is
    // used as a divisor.
    if (inCount < 1 || !(myGeometry.getBounds().h > 0.0f))
        return -1;
    const float position =
        (inY - myGeometry.getBounds().y) / (myGeometry.getBounds().h / static_cast<float>(inCount));
    // The column is half open: its top edge belongs to row 0, its bottom edge to no row. With a
    // height of 100 and 4 rows, a point 60 below the top gives 2.4, hence row 2.
    if (!std::isfinite(position) || position < 0.0f || position >= static_cast<float>(inCount))
        return -1;
    return static_cast<int>(position);
}

int64_t AM_View_Radio::portValue(int inPort) {
    const void *value = fetchParameterValue(inPort);
    // When nothing can be fetched, the value last kept for the port stands in.
    if (!value)
        return whole64(myPorts[inPort].value);
    float current;
    std::memcpy(&current, value, sizeof current);
    return whole64(current);
}

// ---- Mouse and menus ----------------------------------------------------------------------------

void AM_View_Radio::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    // The second press of a double click counts as a press of its own, so quick clicking flips the
    // row each time.
    mouseDown(inX, inY, inModifiers);
}

bool AM_View_Radio::mouseDown(float inX, float inY, uint32_t inModifiers) {
    Row rows[kMaxRows];
    const int count = collectRows(rows);
    myRowCount = count;
    const int r = rowAt(inY, count);
    if (r < 0)
        return false;
    const Row &row = rows[r];
    if (inModifiers & AM_Modifier::kSecondary) {
        // The menu items carry only their command, so the port is kept here until menuCommand
        // needs it.
        myLearnPort = row.port;
        if (!myViewMan)
            return false;
        const float point[2] = {inX, inY};
        myViewMan->getMenus().begin(this, point, 0);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiLearn), "MidiLearn", 0, 0, nullptr);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiUnLearn), "MidiUnLearn", 0, 0,
                                      nullptr);
        return myViewMan->runPopupMenu(0);
    }
    // The exclusive or changes this row's bit alone: value 5 with bit 4 becomes 1, and the next
    // click makes it 5 again. Starting from the fetched value keeps the port's other bits.
    auto value = static_cast<float>(portValue(row.port) ^ row.bit);
    setParameterValueFromUser(row.port, &value);
    return false;
}

bool AM_View_Radio::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, index] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0 && kind == 5 && (index == AM_Menu::kMidiLearn || index == AM_Menu::kMidiUnLearn)) {
        // The remembered port is checked against the current port count; outside it, or with
        // nothing bound there, learnCommand receives null.
        const ParamInfo *info = myLearnPort >= 0 && myLearnPort < myPorts.getNumPorts()
                                    ? myPorts[myLearnPort].parameter
                                    : nullptr;
        controlmenu::learnCommand(myViewMan, info, index);
        return true;
    }
    return false;
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_Radio::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    Row rows[kMaxRows];
    const int n = collectRows(rows);
    myRowCount = n;
    const uint64_t s = stateWord(rows, n);
    // The state with every row on is 2^n - 1. With three rows and the first and last on, the state
    // is 5 and the graphic is drawn at 5/7, about 0.71. The division is done in double because the
    // state may have 63 bits, and no rows give 0 instead of dividing by zero.
    const double all = n > 0 ? std::ldexp(1.0, n) - 1.0 : 0.0;
    const auto v = n > 0 ? static_cast<float>(static_cast<double>(s) / all) : 0.0f;
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y, w = myGeometry.getBounds().w,
                h = myGeometry.getBounds().h;
    const float rowHeight = n > 0 ? h / static_cast<float>(n) : h;

    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Graphic *foreground = mySlots.getGraphic(1)) {
        AM_STD::debugLog("radioStates %X, numBits %d, value %f", static_cast<unsigned>(s & 0xffffffffu), n,
                         static_cast<double>(v));
        foreground->drawDefault(inContext, myGeometry.getBounds(), v);
    }
    AM_Colour *background = getColour(kRadioBackground);
    AM_Colour *hilite = getColour(kRadioBackgroundHilite);
    // Without a highlight colour the rows' fills could not differ, so one fill covers the whole
    // column; an empty column takes the same way.
    if (!hilite || n < 1) {
        if (background) {
            inContext->setPaint(background);
            inContext->fillRectBlended(myGeometry.getBounds());
        }
    } else {
        for (int j = 0; j < n; ++j) {
            AM_Colour *fill = (s >> j) & 1u ? hilite : background;
            if (!fill)
                continue;
            inContext->setPaint(fill);
            inContext->fillRectBlended({x, y + rowHeight * static_cast<float>(j), w, rowHeight});
        }
    }
    if (AM_Colour *border = getColour(kRadioBorder)) {
        inContext->setPaint(border);
        // The half unit of inset keeps the centre of the border line inside the bounds.
        inContext->strokeRect({x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f});
        for (int j = 1; j < n; ++j) {
            // Separators divide the inset height: with a height of 100 and 4 rows, the first lies
            // 25.25 below the top.
            const float lineY = y + 0.5f + static_cast<float>(j) * (h - 1.0f) / static_cast<float>(n);
            inContext->drawLine({x + 1.0f, lineY}, {x + w - 1.0f, lineY}, 1.0f);
        }
    }
    if (AM_Colour *text = getColour(kRadioText)) {
        AM_Colour *textHilite = getColour(kRadioTextHilite);
        inContext->setFontSize(kRadioFontSize);
        for (int j = 0; j < n; ++j) {
            const bool on = (s >> j) & 1u;
            // Without a highlight text colour, rows that are on use the normal one.
            inContext->setPaint(on && textHilite ? textHilite : text);
            const AM_Rect rect{x, y + rowHeight * static_cast<float>(j) + kRadioTextOffset, w, rowHeight};
            inContext->drawText(on ? "On" : "Off", rect, 1, 1);
        }
    }
}
