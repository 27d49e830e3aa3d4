// Drawing and painting of the pane and the surface: the background, the edit label, and the
// offscreen painting that composites filter views, lights, lit bodies and surfaces.
//
// Every context maps an editor point p to the device pixel (p + origin) × scale. The pane's context
// covers the pane (origin minus its position) at the target's scale, so a pane composites where
// it stands at every GUI scale. Compositing copies only the part of the pane that meets the clip:
// outside it the target already holds the finished picture, which a second blend would change.

#include "gui/controls/AM_View_Pane.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_Shape.h"
#include "gui/controls/LayerCaption.h"
#include "gui/draw/AM_BlendModes.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <typeinfo>

namespace {

// The highlight frame's outline, built on the editor thread only.
AM_Point gFramePoints[256];

// NaN, infinite, zero and negative scales all become 1, so later multiplications by the scale stay
// usable.
float validScale(float inScale) {
    return std::isfinite(inScale) && inScale > 0.0f ? inScale : 1.0f;
}

// A side in whole pixels: sizes from a script may be anything.
int finitePixelSide(float inSide) {
    // Anything not finite or not positive gives 0 and large sides stop at 16384, so the cast stays
    // inside the range of int. The fraction is dropped: 99.9 gives 99 and 0.5 gives 0.
    return std::isfinite(inSide) && inSide > 0.0f ? static_cast<int>(std::min(inSide, 16384.0f)) : 0;
}

// Sizes the context to the area's truncated size at the scale, its origin at minus the area's
// corner; true when the surface changed size (its pixels are gone).
bool fitContext(AM_Context &ioContext, const AM_Rect &inArea, float inScale) {
    const float scale = validScale(inScale);
    bool changed = false;
    if (ioContext.getScale() != scale) {
        ioContext.setScale(scale);
        changed = true;
    }
    // The side is truncated before and after scaling. A width of 100.7 at scale 1.5 becomes 100
    // and then 150, where scaling the raw width would give 151. The product goes through the same
    // limits, so a scaled side cannot exceed 16384 either.
    const int width = finitePixelSide(static_cast<float>(finitePixelSide(inArea.w)) * scale);
    const int height = finitePixelSide(static_cast<float>(finitePixelSide(inArea.h)) * scale);
    if (ioContext.getWidth() != width || ioContext.getHeight() != height) {
        ioContext.setSize(width, height);
        changed = true;
    }
    // Set on every call, because an area can move without changing its size. The result stays
    // false for a plain move: the pixels are relative to the area's corner and remain usable.
    ioContext.setOrigin(-inArea.x, -inArea.y);
    ioContext.beginDraw();
    return changed;
}

// Blends the source rectangle [inX0, inX1) × [inY0, inY1) into the destination, moved by inDx,
// inDy. The blend function is a template argument, so each mode gets its own loop without a call
// through a pointer per pixel. Nothing is checked here: compositeArea() must have cut the ranges
// to both buffers.
template <void (*Blend)(uint8_t *, const uint8_t *)>
void blendRows(const AM_Context &inSource, AM_Context &ioDestination, int inX0, int inX1, int inY0, int inY1,
               int inDx, int inDy) {
    const uint8_t *source = inSource.getBuffer();
    uint8_t *destination = ioDestination.getBuffer();
    const size_t sourceStride = static_cast<size_t>(inSource.getWidth()) * 4;
    const size_t destinationStride = static_cast<size_t>(ioDestination.getWidth()) * 4;
    for (int y = inY0; y < inY1; ++y) {
        const uint8_t *from = source + static_cast<size_t>(y) * sourceStride + static_cast<size_t>(inX0) * 4;
        // y + inDy and inX0 + inDx may be cast to size_t because the caller starts its ranges no
        // lower than minus the shift, which keeps both sums at 0 or above.
        uint8_t *to = destination + static_cast<size_t>(y + inDy) * destinationStride +
                      static_cast<size_t>(inX0 + inDx) * 4;
        for (int x = inX0; x < inX1; ++x, from += 4, to += 4)
            Blend(to, from);
    }
}

// Source over, skipping clear source pixels (which leave the destination as it is) and copying
// opaque ones (which replace it): the same bytes as the blend.
void blendNormalFast(uint8_t *ioD, const uint8_t *inS) {
    if (inS[3] == 0)
        return;
    if (inS[3] == 255) {
        std::memcpy(ioD, inS, 4);
        return;
    }
    AM_BlendModes::blendNormal(ioD, inS);
}

// Composites the source's pixels of the area (editor coordinates) into the destination in the
// blend mode (0: the destination's). Both map editor points to pixels at the destination's scale.
void compositeArea(AM_Context &inSource, AM_Context &ioDestination, const AM_Rect &inArea, int inMode) {
    using namespace AM_BlendModes;
    const int mode = inMode == 0 ? ioDestination.getBlendMode() : inMode;
    if (!inSource.getBuffer() || !ioDestination.getBuffer())
        return;
    const float s = validScale(ioDestination.getScale());
    const AM_Point from = inSource.getOrigin(), to = ioDestination.getOrigin();
    // The area's edges in source pixels. With the area at x = 10, a source origin of -10 and scale
    // 2, left is 0, the source's first column.
    const float left = (inArea.x + from.x) * s, top = (inArea.y + from.y) * s;
    const float right = (inArea.x + inArea.w + from.x) * s, bottom = (inArea.y + inArea.h + from.y) * s;
    // Both contexts map p to (p + origin) × s, so a source pixel and its destination pixel differ
    // by the constant (to - from) × s. A pane at x = 10 (origin -10) on a target with origin 0 at
    // scale 1.5 is shifted by 15. Rounding keeps the copy on whole pixels, without resampling.
    const float shiftX = std::round((to.x - from.x) * s), shiftY = std::round((to.y - from.y) * s);
    // Checked before the casts below, since converting NaN or a value outside the range of int is
    // undefined. The limit on the shifts also keeps the later sums with sizes far from overflow.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
        !std::isfinite(shiftX) || !std::isfinite(shiftY) || std::fabs(shiftX) > 1.0e6f || std::fabs(shiftY) > 1.0e6f)
        return;
    const int dx = static_cast<int>(shiftX), dy = static_cast<int>(shiftY);
    // Source pixels inside the area, the source and (shifted) the destination.
    auto range = [](float inLow, float inHigh, int inSourceSize, int inShift, int inDestinationSize) {
        // Source pixel x lands on x + shift, which must not be negative, so the range starts at
        // -shift at the earliest: a shift of -5 skips the first five pixels. floor and ceil take
        // in pixels the area touches only partly.
        const float low = std::max({std::floor(inLow), 0.0f, static_cast<float>(-inShift)});
        // The upper end is also held by the destination's far edge: a destination 100 wide with a
        // shift of 90 takes only the first 10 source pixels.
        const float high = std::min({std::ceil(inHigh), static_cast<float>(inSourceSize),
                                     static_cast<float>(inDestinationSize - inShift)});
        // When nothing overlaps, high may lie below low; raising it to low turns a reversed range
        // into an empty one, which the test after the calls catches.
        return std::pair<int, int>{static_cast<int>(low), static_cast<int>(std::max(low, high))};
    };
    const auto [x0, x1] = range(left, right, inSource.getWidth(), dx, ioDestination.getWidth());
    const auto [y0, y1] = range(top, bottom, inSource.getHeight(), dy, ioDestination.getHeight());
    if (x0 >= x1 || y0 >= y1)
        return;
    // One loop specialised per mode, index = mode; the normal one also serves modes out of range.
    using RowBlender = void (*)(const AM_Context &, AM_Context &, int, int, int, int, int, int);
    // The position in the table is the mode number, so the order must follow the mode constants.
    // Entries 0 and 1 are both the normal blend, because the destination's own mode may itself be
    // 0.
    static constexpr RowBlender kBlenders[] = {
        blendRows<blendNormalFast>, blendRows<blendNormalFast>,  blendRows<blendMultiply>,
        blendRows<blendScreen>,     blendRows<blendOverlay>,     blendRows<blendDarken>,
        blendRows<blendLighten>,    blendRows<blendColourDodge>, blendRows<blendColourBurn>,
        blendRows<blendDifference>, blendRows<blendColour>};
    // Stops the build when the ends of the mode numbering or the table's length no longer agree.
    // The entries in between are not compared, so a reordering there has to be matched by hand.
    static_assert(kMultiply == 2 && kColour == 10 && std::size(kBlenders) == 11);
    const bool known = mode >= 0 && mode < static_cast<int>(std::size(kBlenders));
    (known ? kBlenders[mode] : blendRows<blendNormalFast>)(inSource, ioDestination, x0, x1, y0, y1, dx, dy);
}

// paintOffscreen() counts effects with this test before its loop and counts them down with the
// same test inside it. Both must agree, or the last effect would not be recognised.
bool isLitOrFilter(const AM_ViewControl *inControl) {
    return (inControl->getTypeFlags() & (AM_GuiType::kViewFilter | AM_GuiType::kLit)) != 0;
}

} // namespace

// ---- Drawing -------------------------------------------------------------------------------------

void AM_View_Pane::draw(AM_Context *inContext) {
    // Paints the pane's own face in layers: a highlight or background fill, then a graphic or a
    // plain border, then the highlight frame if the corners are rounded.
    // startsWithOpaqueFillOver() predicts the first of these steps, so a change to the conditions
    // here has to be carried over there.
    if (!inContext || myCollapsed)
        return;
    AM_Rect area = myGeometry.getBounds();
    if (myInset > 0.0f && std::isfinite(myInset))
        area = {area.x + myInset, area.y + myInset, area.w - 2 * myInset, area.h - 2 * myInset};
    // Written as a negated comparison so that a NaN side also ends the drawing, as does an inset
    // that uses up the area: a width of 20 with an inset of 10 leaves 0.
    if (!(area.w > 0.0f) || !(area.h > 0.0f))
        return;
    AM_Graphic *current = getLayerGraphic(myCurrentLayer), *first = getLayerGraphic(0);
    AM_Colour *background = getColour(0), *border = getColour(1), *highlight = getColour(2);
    const bool highlighted = highlight && myHighlight < kNoHighlight;
    // Radii from a script are used within the edit range (NaN draws no frame).
    const float radius = std::isfinite(myRadius) ? std::clamp(myRadius, 0.0f, 30.0f) : 0.0f;
    // With square corners the highlight is a fill that takes the place of the background colour.
    // With a radius the normal background is kept and the highlight follows at the end as a frame.
    if (highlighted && radius == 0.0f) {
        inContext->setPaint(highlight);
        inContext->fillRectBlended(area);
    } else if (!current && !first && background) {
        inContext->setPaint(background);
        inContext->fillRectBlended(area);
    }
    // The current layer's graphic wins and layer 0 serves as the fallback. The graphic receives
    // the background and border colours itself, which is why neither is painted separately when
    // there is one.
    if (AM_Graphic *graphic = current ? current : first) {
        graphic->draw(inContext, area, 0.0f, 0.0f, 1.0f, background, border);
    } else if (border) {
        // The outline runs half a unit inside the area: x = 10 and w = 100 give edges at 10.5 and
        // 109.5.
        const float x = area.x + 0.5f, y = area.y + 0.5f, w = area.w - 1.0f, h = area.h - 1.0f;
        const AM_Point outline[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        inContext->setPaint(border);
        inContext->strokePolygon(outline, 4, 0.8f, true);
    }
    if (highlighted && radius > 0.0f) {
        // The path goes into the shared array, which holds 256 points, and is stroked before
        // anything else can refill it. A result of one point or none draws no frame.
        const int count = AM_Shape::roundedRectPath(gFramePoints, 256,
                                                    {area.x + 1, area.y + 1, area.w - 2, area.h - 2}, radius);
        inContext->setPaint(highlight);
        if (count > 1)
            inContext->strokePolygon(gFramePoints, count, 2.0f, true);
    }
}

// Tells whether the pane's first drawing step replaces every pixel of the rectangle. The exact
// type is required because a derived class may draw differently. A pane with an offscreen context,
// an inset or a blend mode other than 1 is refused, since its fill then does not land directly,
// fully or unmixed on the target.
bool AM_View_Pane::startsWithOpaqueFillOver(const AM_Rect &inRect, AM_Point inOrigin) const {
    if (typeid(*this) != typeid(AM_View_Pane) || !isVisible(true) || myCollapsed || myOffscreen || myUseOffscreen ||
        myBlendMode != 1 || (myInset > 0.0f && std::isfinite(myInset)))
        return false;
    const AM_Colour *background = getColour(0);
    // These are the conditions under which draw() takes its background branch: no graphic on the
    // current layer or layer 0, a background colour and no active highlight. The alpha test is
    // negated so that NaN counts as not opaque.
    if (getLayerGraphic(myCurrentLayer) || getLayerGraphic(0) || !background ||
        (getColour(2) && myHighlight < kNoHighlight) || !(background->colourAt(0.0f).a >= 1.0f))
        return false;
    // The snapped corners of both, in editor units; scaling keeps their order.
    struct Corners {
        double left, top, right, bottom;
    };
    const auto snapped = [inOrigin](const AM_Rect &inArea) {
        // Corner and size are truncated separately and then added. A pane at x = 10.6 with width
        // 99.9 and origin 0 spans 10 to 109, not 10 to 110.
        const double left = std::trunc(static_cast<double>(inArea.x + inOrigin.x));
        const double top = std::trunc(static_cast<double>(inArea.y + inOrigin.y));
        return Corners{left, top, std::trunc(static_cast<double>(inArea.w)) + left,
                       std::trunc(static_cast<double>(inArea.h)) + top};
    };
    const Corners mine = snapped(myGeometry.getBounds()), theirs = snapped(inRect);
    // Testing right and bottom is enough, because a left or top that is not finite carries over
    // into them. Equal edges count as covered, so a pane covers a rectangle of its own size.
    return std::isfinite(mine.right) && std::isfinite(mine.bottom) && std::isfinite(theirs.right) &&
           std::isfinite(theirs.bottom) && myGeometry.getBounds().w > 0.0f &&
           myGeometry.getBounds().h > 0.0f && mine.left <= theirs.left && mine.top <= theirs.top &&
           mine.right >= theirs.right && mine.bottom >= theirs.bottom;
}

void AM_View_Pane::drawDecorations(AM_Context *inContext) {
    AM_ViewControl::drawDecorations(inContext);
    if (!inContext || !(myEditState & kEditMode))
        return;
    controllayers::drawCaption(*inContext, myName, myCurrentLayer, myGeometry.getBounds());
}

// ---- Offscreen contexts ----------------------------------------------------------------------------

void AM_View_Pane::addOffScreenContext() {
    AM_STD::debugLog("%s adding OffscreenContext", myName);
    // An existing context is only reported here; the reset below replaces and frees it.
    if (myOffscreen)
        AM_STD::debugLog("ALERT! - There's a context already");
    if (!myViewMan)
        return;
    myOffscreen.reset(myViewMan->createOffscreenContext(finitePixelSide(myGeometry.getBounds().w),
                                                        finitePixelSide(myGeometry.getBounds().h)));
    // Returning here also ends the mutual calls with boundsChanged(), which comes back to this
    // method as long as there is no context.
    if (!myOffscreen)
        return;
    myOffscreen->setOrigin(-myGeometry.getBounds().x, -myGeometry.getBounds().y);
    myOffscreen->setName(myName);
    // The context exists by now, so this call takes the fitting branch and does not create another
    // one.
    boundsChanged();
}

void AM_View_Pane::boundsChanged() {
    if (!myUseOffscreen)
        return;
    if (!myOffscreen) {
        addOffScreenContext();
        return;
    }
    // No target is at hand here, so the context keeps its present scale; paintOffscreen() brings
    // in the target's scale at the next paint. A changed size has lost the picture, hence the
    // flag.
    if (fitContext(*myOffscreen, myGeometry.getBounds(), myOffscreen->getScale()))
        myOffscreenValid = false;
}

// A surface's buffer covers the parent's area, not its own bounds, because the siblings that
// follow the surface are painted into it and may stand anywhere in the parent.
void AM_View_Surface::addOffScreenContext() {
    AM_ViewControl *parent = parentControl();
    if (!parent) {
        AM_STD::debugLog("AM_View_Surface::addOffScreenContext() with parent NULL");
        return;
    }
    if (!myViewMan)
        return;
    const AM_Rect area = parent->geometry().getBounds();
    myOffscreen.reset(myViewMan->createOffscreenContext(finitePixelSide(area.w), finitePixelSide(area.h)));
    if (myOffscreen)
        myOffscreen->setOrigin(-area.x, -area.y);
}

void AM_View_Surface::boundsChanged() {
    if (AM_ViewControl *parent = parentControl(); parent && myOffscreen)
        fitContext(*myOffscreen, parent->geometry().getBounds(), myOffscreen->getScale());
}

void AM_View_Surface::draw(AM_Context *inContext) {
    if (AM_Graphic *graphic = mySlots.getGraphic(0); graphic && inContext)
        graphic->drawDefault(inContext, AM_parentOrOwnBounds(*this));
}

// ---- Painting ------------------------------------------------------------------------------------

void AM_View_Pane::paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
                         bool inWithSiblings) {
    AM_Context *target = inContext;
    const int saved = target ? target->getBlendMode() : 0;
    // Modes outside 1 to 10 leave the target's mode alone. On the offscreen path the mode set here
    // takes effect when the finished picture is composited, as compositeArea() is then called with
    // mode 0.
    if (target && myBlendMode >= 1 && myBlendMode <= 10)
        target->setBlendMode(myBlendMode);
    if (myUseOffscreen && !myOffscreen) {
        addOffScreenContext();
        boundsChanged();
        myOffscreenValid = false;
    }
    // In edit mode, without a context or without a target, the children are painted directly. The
    // offscreen picture misses whatever changes meanwhile, so it is marked stale. Siblings are
    // left out of this call because the loop at the end handles them.
    if (!myOffscreen || (myEditState & kEditMode) || !target) {
        myOffscreenValid = false;
        AM_ViewControl::paint(target, inClip, inDrawContent, inDrawDecorations, false);
    } else if (isVisible(true) && rectsOverlap(myGeometry.getBounds(), inClip)) {
        paintOffscreen(target, inClip, inDrawContent, inDrawDecorations);
    }
    // Restored before the siblings are painted, so this pane's blend mode does not spread to them.
    if (target)
        target->setBlendMode(saved);
    // Each sibling is called without its own siblings. Passing true would make every one of them
    // paint the rest of the list again: in A, B, C, D, both A and B would paint C and D.
    if (inWithSiblings)
        for (AM_ViewControl *sibling = nextControl(); sibling; sibling = sibling->nextControl())
            sibling->paint(inContext, inClip, inDrawContent, inDrawDecorations, false);
}

// Rebuilds the offscreen context's lists of lights and lit bodies on every offscreen paint.
// Clearing first matters because the lists hold pointers, and a child removed since the last paint
// must not stay in them. The target's lights are passed on, so they also reach bodies inside the
// pane. myOffscreen must exist.
void AM_View_Pane::registerLitChildren(AM_Context *inTarget) {
    AM_Context &offscreen = *myOffscreen;
    offscreen.clearLights();
    offscreen.clearPrimitives();
    for (int i = 0; i < inTarget->getLightCount(); ++i)
        offscreen.addLight(inTarget->getLight(i));
    // Lit bodies inside the pane find the pane's own lights and each other.
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl()) {
        if (std::strcmp(child->getTypeName(), "ViewLight") == 0) {
            AM_STD::debugLog("%s adds Light %s", myName, child->getName());
            // The type name selects the branch, but the cast decides: a child that does not
            // implement the interface is logged and not added.
            if (auto *light = dynamic_cast<AM_ContextLight *>(child))
                offscreen.addLight(light);
        } else if (std::strcmp(child->getTypeName(), "ViewPrimitive") == 0) {
            AM_STD::debugLog("%s adds Primitive %s", myName, child->getName());
            if (auto *primitive = dynamic_cast<AM_ContextPrimitive *>(child))
                offscreen.addPrimitive(primitive);
        }
    }
}

// Paints the children in order while three variables steer where they go. destination is the
// picture being built, current is where the next child paints (null skips it), and pending is the
// surface whose own buffer still has to be merged. The offscreen picture reaches the target once,
// after the last effect, at a live surface or at the end.
void AM_View_Pane::paintOffscreen(AM_Context *inTarget, const AM_Rect &inClip, bool inDrawContent,
                                  bool inDrawDecorations) {
    AM_Context &offscreen = *myOffscreen;
    if (fitContext(offscreen, myGeometry.getBounds(), inTarget->getScale()))
        myOffscreenValid = false;
    registerLitChildren(inTarget);
    // Counted in advance so that the loop can tell when it has reached the last one.
    int effects = 0;
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl())
        if (isLitOrFilter(child))
            ++effects;

    AM_Rect area = myGeometry.getBounds();
    intersectRect(area, inClip);
    // In this setting the background goes straight onto the target at every paint and never enters
    // the offscreen picture, so filters working on that picture do not alter it.
    if (!myFiltersOnBackground && inDrawContent)
        draw(inTarget);
    // Remembers whether the kept picture was usable when this paint began; the reuse of a
    // surface's buffer below depends on it.
    const bool validOnEntry = myOffscreenValid;
    AM_Context *destination = nullptr; // none: what the context holds is reused
    if (!myOffscreenValid) {
        destination = &offscreen;
        offscreen.clear();
        offscreen.setBlendMode(1); // a surface of the last paint may have switched it
        if (myFiltersOnBackground && inDrawContent)
            draw(&offscreen);
    }
    AM_Context *current = destination;
    bool composited = false;
    // Runs at most once per paint. Blending the same picture twice would thicken translucent
    // pixels: an alpha of 50% would end up covering 75%.
    auto compositeOffscreen = [&] {
        if (!composited)
            compositeArea(offscreen, *inTarget, area, 0);
        composited = true;
    };
    AM_View_Surface *pending = nullptr;
    // Closes the open surface by blending its buffer with that surface's mode. The cached mark is
    // set only here, when every child belonging to the surface has been painted. A surface without
    // a buffer is simply dropped.
    auto endPending = [&] {
        AM_Context *buffer = pending ? pending->getOffScreenContext() : nullptr;
        if (buffer) {
            AM_Context *into = destination ? destination : inTarget;
            compositeArea(*buffer, *into, area, pending->getBlendMode());
            if (pending->keepsCache())
                pending->setCached(true);
        }
        pending = nullptr;
    };

    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl()) {
        // A surface works as a marker in the child list: it decides where it and the siblings
        // after it are painted, up to the next surface. The previous surface is closed first, so
        // its buffer is merged before the new one changes the destination.
        if (child->getTypeFlags() & AM_GuiType::kSurface) {
            endPending();
            if (auto *surface = dynamic_cast<AM_View_Surface *>(child)) {
                switch (surface->getCompositing()) {
                case AM_View_Surface::kOffscreenBuffer:
                    if (!surface->getOffScreenContext()) {
                        surface->addOffScreenContext();
                        surface->setCached(false);
                    }
                    // Reuse needs all three: a surface that keeps its buffer, a buffer finished
                    // earlier, and a pane picture that was valid on entry. A null current then
                    // skips the children, and endPending() merges the buffer as it stands. If no
                    // buffer could be created, current stays and the children paint there.
                    if (surface->keepsCache() && surface->isCached() && validOnEntry) {
                        current = nullptr;
                    } else if (AM_Context *buffer = surface->getOffScreenContext()) {
                        if (fitContext(*buffer, myGeometry.getBounds(), inTarget->getScale()))
                            surface->setCached(false);
                        buffer->clear();
                        buffer->setBlendMode(1);
                        current = buffer;
                    }
                    pending = surface;
                    break;
                case AM_View_Surface::kLiveDrawing:
                    // What has been painted so far must reach the target before anything is drawn
                    // live over it. The surface's mode is set afterwards, because the compositing
                    // still takes the target's mode as set by paint().
                    compositeOffscreen();
                    inTarget->setBlendMode(surface->getBlendMode());
                    destination = current = inTarget;
                    break;
                default: // switch blendmode
                    if (destination)
                        destination->setBlendMode(surface->getBlendMode());
                    // Leaves a buffer the previous surface had opened. While a kept picture is
                    // reused, destination is null and the children continue to be skipped.
                    current = destination;
                    break;
                }
            }
        }
        // The limit passed on is the whole pane and not inClip: a kept picture may later be
        // composited for another clip and therefore has to be complete.
        if (current)
            child->paint(current, myGeometry.getBounds(), inDrawContent, inDrawDecorations, false);
        if (isLitOrFilter(child)) {
            // After the last effect the rest draws straight onto the target.
            if (effects == 1 && current == destination && !composited) {
                // With children A, filter, B, filter, C the count starts at 2, so this point is
                // reached after the second filter and C goes to the target. When a kept picture is
                // reused, destination and current are both null and therefore equal: the picture
                // lands here and C is still painted afresh. Inside a surface's buffer the two
                // differ and nothing switches.
                compositeOffscreen();
                destination = current = inTarget;
            }
            --effects;
        }
    }
    // The open buffer has to be merged before the offscreen picture is copied, otherwise its
    // content would miss the target.
    endPending();
    compositeOffscreen();
    // Without this setting the flag remains false and the next paint builds the picture again.
    if (myKeepOffscreenCached)
        myOffscreenValid = true;
    // Drawn on the target after the compositing, so it lies on top and does not enter the kept
    // picture.
    if (inDrawDecorations)
        drawAfterChildren(inTarget);
}
