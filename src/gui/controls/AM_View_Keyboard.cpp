/*
 * Draws a piano keyboard and turns clicks on it into notes. boundsChanged derives the key geometry
 * once per size, and noteAt and draw both work from it, so hit areas and pictures stay aligned. A
 * press either plays a note directly through the interface until mouseUp or, when a key parameter
 * is bound, writes key and velocity parameters and works as a toggle. timerTick copies the meters
 * and the bitmap of held notes from the engine, and draw lights keys from that bitmap and from the
 * note being played by the mouse.
 */
#include "gui/controls/AM_View_Keyboard.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The ids follow the port constants used to index myPorts. The first four have a local float,
// found through portField; the last one is a block of bits read in timerTick.
const PortDescriptor kKeyboardPorts[] = {{0, "KeyMeter", 1, AM_PortTypes::kMeter},
                                         {1, "VelMeter", 1, AM_PortTypes::kMeter},
                                         {2, "RemoteKey", 1, AM_PortTypes::kInt},
                                         {3, "RemoteVel", 1, AM_PortTypes::kInt},
                                         {4, "KeyPressed", 1, AM_PortTypes::kArray}};
const char kKeyboardColourSlots[3][32] = {"Background", "Border", "Value"};
const char kKeyboardGraphicSlots[16][32] = {"KeyboardBackground",
                                            "KeyboardValue",
                                            "KeyboardHandle",
                                            "key_wp",
                                            "key_cp",
                                            "key_csp",
                                            "key_dp",
                                            "key_dsp",
                                            "key_ep",
                                            "key_fp",
                                            "key_fsp",
                                            "key_gp",
                                            "key_gsp",
                                            "key_ap",
                                            "key_asp",
                                            "key_hp"};
// The values index the graphic names above. From kFirstKeyGraphic on there is one picture per
// semitone, so pitch 3 uses slot 7, "key_dsp"; the top key has a slot of its own before them.
enum { kKeyboardBackgroundGraphic, kValueGraphic, kHandleGraphic, kTopKeyGraphic, kFirstKeyGraphic };
enum { kKeyboardBackground, kKeyboardBorder, kKeyboardValue };

// Semitone within the octave for each white key, and below it for each black key.
constexpr int kWhitePitch[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kBlackPitch[5] = {1, 3, 6, 8, 10};
// Left edges of the black keys in percent of the octave width. boundsChanged uses the same
// proportions as fractions, so the two sets must be changed together.
constexpr float kBlackOffset[5] = {9.285714f, 25.0f, 51.42857f, 67.14286f, 82.14286f};
// Place of a semitone among the seven white keys. draw uses it for white pitches and takes black
// ones from the layout's edges.
constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr bool kIsBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
// How many white keys lie among the first n semitones of an octave, and below it how many black
// ones. For n = 5, C to E, these are 3 and 2.
constexpr int kWhiteOf[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr int kBlackOf[12] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
constexpr float kBlackWidthPercent = 7.85714f;
constexpr float kBlackHeight = 0.65f;
} // namespace

AM_View_Keyboard::AM_View_Keyboard(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kKeyboardType, "Keyboard");
    setup(AM_GuiType::kKeepsWheel, 5, kKeyboardPorts, 0, nullptr, 3, kKeyboardColourSlots[0], 16,
          kKeyboardGraphicSlots[0], true);
    // Fills the layout for the initial bounds, so that mouse and draw code find it ready.
    boundsChanged();
}

void AM_View_Keyboard::boundsChanged() {
    // Built in a local and stored at the end, so the counts start from their defaults on each call
    // instead of adding up.
    Layout layout;
    int n = kNumKeys;
    // Takes off whole octaves of 7 white and 5 black keys, then counts the rest by table. With 61
    // keys, for example, five octaves leave 1, which makes 36 white and 25 black keys.
    for (int walk = 0; n > 11 && walk < 12; ++walk) {
        ++layout.octaves;
        layout.whiteKeys += 7;
        layout.blackKeys += 5;
        n -= 12;
    }
    n = std::clamp(n, 0, 11);
    layout.whiteKeys += kWhiteOf[n];
    layout.blackKeys += kBlackOf[n];
    // For 36 white keys on a width of 360, a white key is 10 wide, an octave 70 and a black key's
    // hit area 7.5. The extra 2 units make black keys easier to hit than their drawn width of 5.5.
    layout.whiteWidth = myGeometry.getBounds().w / static_cast<float>(layout.whiteKeys);
    const float ow = layout.octaveWidth = 7.0f * layout.whiteWidth;
    const float bw = layout.blackWidth = ow * kBlackWidthPercent / 100.0f + 2.0f;
    const float starts[5] = {ow * 0.09285714f, ow * 0.25f, ow * 0.5142857f, ow * 0.6714286f, ow * 0.8214286f};
    float *e = layout.edges;
    // Eleven ascending borders between the twelve semitones: pitch p ends at edge p and, above 0,
    // starts at edge p - 1. In the example above C sharp runs from 6.5 to 14.
    e[0] = starts[0], e[1] = starts[0] + bw;
    e[2] = starts[1], e[3] = starts[1] + bw;
    // E and F have no black key between them, so this border is simply the end of the third white
    // key.
    e[4] = 3.0f * layout.whiteWidth;
    e[5] = starts[2], e[6] = starts[2] + bw;
    e[7] = starts[3], e[8] = starts[3] + bw;
    e[9] = starts[4], e[10] = starts[4] + bw;
    const float blackHeight = myGeometry.getBounds().h * kBlackHeight;
    // Converting a NaN or out-of-range float to int is undefined, so such heights become 0 before
    // the cast.
    layout.blackHeight = std::isfinite(blackHeight) && blackHeight > 0.0f && blackHeight < 1.0e9f
                             ? static_cast<int>(blackHeight)
                             : 0;
    myLayout = layout;
}

// ---- Ports --------------------------------------------------------------------------------------

float *AM_View_Keyboard::portField(int inPort) {
    // Maps a port to its local float, and gives null for ports without one. Both parameter
    // accessors use this to decide between the member and the base class.
    switch (inPort) {
    case kKeyMeter:
        return &myLastNote;
    case kVelMeter:
        return &myLastVelocity;
    case kRemoteKey:
        return &myRemoteKey;
    case kRemoteVel:
        return &myRemoteVelocity;
    default:
        return nullptr;
    }
}

const void *AM_View_Keyboard::fetchParameterValue(int inPort) {
    if (const float *field = portField(inPort))
        return field;
    return AM_ViewControl::fetchParameterValue(inPort);
}

void AM_View_Keyboard::setParameterValue(int inPort, const void *inValue) {
    // Updates the local copy first and then lets the base class do its part, for ports with or
    // without a field.
    if (float *field = portField(inPort); field && inValue)
        *field = AM_floatAt(inValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
}

bool AM_View_Keyboard::isHeld(int inNote) const {
    // One bit per note, lowest bit first: note 60 is bit 4 of byte 7. The range test keeps notes
    // outside the bitmap from reading past the array.
    return inNote >= 0 && inNote < 8 * kBitmapSize && (myHeld[inNote / 8] >> (inNote % 8)) & 1u;
}

int AM_View_Keyboard::velocityLimit() const {
    // A bound velocity parameter may have a lower maximum than 127. The clamp to at least 1 keeps
    // the limits in noteAt in order.
    const ParamInfo *info = myPorts[kRemoteVel].parameter;
    if (!info || !std::isfinite(info->maxValue))
        return 127;
    return static_cast<int>(std::clamp(info->maxValue, 1.0f, 127.0f));
}

// ---- Mouse --------------------------------------------------------------------------------------

bool AM_View_Keyboard::noteAt(float inX, float inY, int &outNote, int &outVelocity) const {
    const Layout &l = myLayout;
    const float ow = l.octaveWidth, ww = l.whiteWidth;
    float x = inX - myGeometry.getBounds().x;
    const float dy = inY - myGeometry.getBounds().y, h = myGeometry.getBounds().h;
    // Tested before the divisions below. Written as "not greater than zero", the size tests also
    // reject NaN.
    if (!std::isfinite(x) || !std::isfinite(dy) || !(ow > 0.0f) || !(ww > 0.0f) || !(h > 0.0f))
        return false;
    // Whole octaves while x >= ow: a click on an octave's left edge is that octave's C.
    const float octaves = std::clamp(std::floor(std::max(x, 0.0f) / ow), 0.0f, 7.0f);
    x = std::max(x - octaves * ow, 0.0f);
    // The leftmost octave starts at note 36, three octaves above note 0. With an octave 70 wide, x
    // = 150 is octave 2 with 10 left over, so its C is note 60.
    const int d = 3 + static_cast<int>(octaves);
    int pitch;
    float height = h;
    if (dy > static_cast<float>(l.blackHeight)) {
        // Below the black keys only white ones can be hit: 10 left over at a width of 10 is key 1,
        // pitch 2, note 62. The limit of 6 catches a rounding just past the last key.
        pitch = kWhitePitch[std::min(static_cast<int>(x / ww), 6)];
    } else {
        const float *e = l.edges;
        // The first border to the right of x decides the pitch. The same 10 left over lies between
        // 6.5 and 14, so in the upper area the click gives pitch 1, note 61.
        pitch = x < e[0] ? 0 : x < e[1] ? 1 : x < e[2] ? 2 : x < e[3] ? 3 : x < e[4] ? 4 : x < e[5] ? 5
              : x < e[6] ? 6 : x < e[7] ? 7 : x < e[8] ? 8 : x < e[9] ? 9 : x < e[10] ? 10 : 11;
        // A black key is shorter, so its own height is used for the velocity and its lower end
        // also reaches the softest value.
        if (kIsBlack[pitch] && l.blackHeight > 0)
            height = static_cast<float>(l.blackHeight);
    }
    outNote = std::clamp(d * 12 + pitch, 0, 127);
    // Loudest at the top, softest at the bottom: halfway down a key of height 100 gives 128 - 63 =
    // 65, and the bottom edge gives 1.
    const float depth = std::clamp(dy, 0.0f, height);
    // The very top would give 128; the engine's velocity stops at its maximum (127).
    outVelocity = std::clamp(128 - static_cast<int>(depth * 127.0f / height), 1, velocityLimit());
    return true;
}

void AM_View_Keyboard::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    // The second press of a quick pair counts as an ordinary press, so fast repeated notes are not
    // lost.
    mouseDown(inX, inY, inModifiers);
}

bool AM_View_Keyboard::mouseDown(float inX, float inY, uint32_t inModifiers) {
    int note = 0, velocity = 0;
    if (!noteAt(inX, inY, note, velocity))
        return false;
    if (!myPorts[kRemoteKey].parameter) {
        // No key parameter: the note goes to the engine as a host's would, held while pressed.
        AM_View_Interface *vi = viewInterface();
        if (!vi)
            return false;
        // Ends a note still marked as playing before its number is overwritten; otherwise nothing
        // would remember to release it.
        releasePlayed();
        vi->playNote(note, velocity);
        // mouseUp releases this number and draw lights its key. The two meter fields are set as
        // well, so they show the press without waiting for a poll.
        myPlayedNote = note;
        myLastNote = static_cast<float>(note);
        myLastVelocity = static_cast<float>(velocity);
        invalidate();
        return true;
    }
    if (isHeld(note)) {
        velocity = 0; // the click releases the held note
    } else {
        // Switches off the key set before by sending it again with velocity 0, then the new one
        // follows. The key goes first in both pairs, so that a velocity belongs to the key just
        // set.
        float previous = myRemoteKey, off = 0.0f;
        setParameterValueFromUser(kRemoteKey, &previous);
        setParameterValueFromUser(kRemoteVel, &off);
    }
    auto key = static_cast<float>(note), level = static_cast<float>(velocity);
    setParameterValueFromUser(kRemoteKey, &key);
    setParameterValueFromUser(kRemoteVel, &level);
    return false;
}

void AM_View_Keyboard::mouseUp(float inX, float inY, uint32_t inModifiers) {
    // Does nothing after a press that went through parameters, because that path leaves
    // myPlayedNote at -1.
    releasePlayed();
}

void AM_View_Keyboard::releasePlayed() {
    if (myPlayedNote < 0)
        return;
    // Velocity 0 ends the note. The marker is cleared even when the interface is gone, so the key
    // does not stay lit.
    if (AM_View_Interface *vi = viewInterface())
        vi->playNote(myPlayedNote, 0);
    myPlayedNote = -1;
    invalidate();
}

// ---- Tick ---------------------------------------------------------------------------------------

void AM_View_Keyboard::timerTick() {
    AM_View_Interface *vi = viewInterface();
    if (!vi || !isVisible())
        return;
    bool changed = false;
    auto poll = [&](int inPort, float &ioField) {
        const ParamInfo *info = myPorts[inPort].parameter;
        const void *value = info ? vi->getParameterValue(info->id) : nullptr;
        if (!value)
            return;
        const float now = AM_floatAt(value);
        // NaN differs from itself, so without the second test a NaN reading would cause a repaint
        // on every tick.
        if (now != ioField && !(std::isnan(now) && std::isnan(ioField))) {
            ioField = now;
            changed = true;
        }
    };
    poll(kKeyMeter, myLastNote);
    poll(kVelMeter, myLastVelocity);
    if (const ParamInfo *info = myPorts[kKeyPressed].parameter) {
        // A block shorter than the bitmap is read only as far as it goes.
        const float size = std::isfinite(info->maxValue) ? info->maxValue : 0.0f;
        // The parameter's maximum serves as the size of the block in bytes: 16 covers 128 notes.
        // Clamping it to the bitmap size keeps the copy inside myHeld.
        const auto bytes = static_cast<size_t>(std::clamp(size, 0.0f, static_cast<float>(kBitmapSize)));
        if (const void *block = vi->getParameterValue(info->id); block && bytes > 0 &&
                                                                  std::memcmp(myHeld, block, bytes) != 0) {
            std::memcpy(myHeld, block, bytes);
            changed = true;
        }
    }
    // One repaint covers whatever changed, and an idle keyboard is not redrawn.
    if (changed)
        invalidate();
}

// ---- Menus --------------------------------------------------------------------------------------

bool AM_View_Keyboard::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // "vertical": the keyboard is always laid out horizontally
    return inMenuId == AM_Menu::kEditMenuId && inEntry.id == AM_Menu::ownCode(1);
}

void AM_View_Keyboard::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    // Offered as checkable but never ticked; menuCommand accepts the code and changes nothing.
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "vertical", 0, AM_Menu::kCheckable, nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_Keyboard::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const Layout &l = myLayout;
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y, w = myGeometry.getBounds().w,
                h = myGeometry.getBounds().h;
    const float ow = l.octaveWidth;
    if (AM_Graphic *background = mySlots.getGraphic(kKeyboardBackgroundGraphic))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Colour *background = getColour(kKeyboardBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    // Ivory white keys side by side and shorter ebony black keys over them, as on a piano; a key
    // the engine holds or a press plays takes the value colour; the border outlines the keys.
    AM_Colour *border = getColour(kKeyboardBorder);
    // May be null; held keys then keep their normal shade and only the key graphics further down
    // mark them.
    AM_Colour *lit = getColour(kKeyboardValue);
    auto fillKey = [&](const AM_Rect &inKey, int inNote, float inShade) {
        if (lit && (isHeld(inNote) || inNote == myPlayedNote))
            inContext->setPaint(lit);
        else
            inContext->setColourRGBA(inShade, inShade, inShade * 0.97f, 1.0f);
        inContext->fillRectBlended(inKey);
        if (border) {
            inContext->setPaint(border);
            inContext->strokeRect({inKey.x + 0.5f, inKey.y + 0.5f, inKey.w - 1.0f, inKey.h - 1.0f});
        }
    };
    // Guards the division by the key count. White keys are painted first because the black ones
    // overlap them.
    if (l.whiteKeys > 0) {
        const float ww = w / static_cast<float>(l.whiteKeys);
        for (int k = 0; k < l.whiteKeys; ++k)
            fillKey({x + static_cast<float>(k) * ww, y, ww, h},
                    kWhitePitch[k % 7] + (k / 7) * 12 + kFirstNote, 0.96f);
        // Cut to a whole number as in boundsChanged, so the drawn black keys end where noteAt
        // stops hitting them.
        const float blackHeight = std::trunc(h * kBlackHeight);
        // Five black keys per octave: k = 6 is the second one of the second octave, pitch 3 + 12,
        // so kFirstNote + 15.
        for (int k = 0; k < l.blackKeys; ++k)
            fillKey({ow * kBlackOffset[k % 5] / 100.0f + static_cast<float>(k / 5) * ow + x, y,
                     ow * kBlackWidthPercent / 100.0f, blackHeight},
                    kBlackPitch[k % 5] + (k / 5) * 12 + kFirstNote, 0.12f);
    }
    // Puts the pressed-key pictures over the drawn keys. The loop stops before the highest key,
    // which has its own picture and is handled after it.
    for (int n = kFirstNote; n < kFirstNote + kNumKeys - 1; ++n) {
        if (!isHeld(n))
            continue;
        const int p = n % 12;
        AM_Graphic *key = mySlots.getGraphic(kFirstKeyGraphic + p);
        if (!key)
            continue;
        // Note 36 belongs at the left edge, hence the 3 taken off the octave. With an octave of
        // 70, note 61 lands at 2 * 70 + 6.5 = 146.5 from the left. The picture keeps its own size,
        // so only its position follows the bounds.
        const float left = static_cast<float>(n / 12 - 3) * ow + x +
                           (kIsBlack[p] ? l.edges[p - 1] : static_cast<float>(kWhiteIndex[p]) * l.whiteWidth);
        key->drawDefault(inContext, {left, y, static_cast<float>(key->getWidth()), static_cast<float>(key->getHeight())},
                         1.0f);
    }
    // The top key begins right after five full octaves, so its position is fixed and does not come
    // from the pitch tables.
    if (AM_Graphic *top = mySlots.getGraphic(kTopKeyGraphic); top && isHeld(kFirstNote + kNumKeys - 1))
        top->drawDefault(inContext, {x + 5.0f * ow, y, static_cast<float>(top->getWidth()),
                                     static_cast<float>(top->getHeight())},
                         1.0f);
    // Painted last and over the full bounds, so it covers the keys as well as the background.
    if (AM_Graphic *value = mySlots.getGraphic(kValueGraphic))
        value->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
}
