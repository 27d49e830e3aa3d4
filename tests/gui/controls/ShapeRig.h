#pragma once
// Helpers of the shape tests: a headless manager with named colours and a control that counts
// redraw requests, a context that records the geometry of every drawing call, and the text a
// graphic writes into a script.

#include "gui/AM_Colour.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace shaperig {

// A control that counts message 40 (a graphic changed) per graphic.
class RedrawCounter : public AM_ViewControl {
  public:
    RedrawCounter(AM_ViewMan *inViewMan) : AM_ViewControl(inViewMan, AM_Rect{0, 0, 10, 10}) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_GraphicChanged)
            redraws.push_back(inData);
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    }
    int countFor(const void *inGraphic) const {
        int n = 0;
        for (const void *g : redraws)
            n += g == inGraphic;
        return n;
    }
    std::vector<void *> redraws;
};

// A manager with the colours "red", "green", "blue", "white" and a redraw counter (its root pane). Shapes made with make() join its graphic list.
struct ShapeEditor {
    ShapeEditor() {
        viewMan = std::make_unique<guirig::HeadlessViewMan>(&vi);
        for (const auto &[name, word] : {std::pair{"red", 0xff0000ffu}, std::pair{"green", 0x00ff00ffu},
                                         std::pair{"blue", 0x0000ffffu}, std::pair{"white", 0xffffffffu}})
            viewMan->getRegistry().addColour(new AM_Colour(viewMan.get(), name, word));
        counter = new RedrawCounter(viewMan.get());
        viewMan->addControl(counter, nullptr);
    }
    template <class Shape> Shape *make() {
        auto *shape = new Shape(viewMan.get(), 0);
        viewMan->getRegistry().addGraphic(shape);
        return shape;
    }
    AM_Colour *colour(const char *inName) { return viewMan->getRegistry().findColourNamed(inName); }

    guirig::FakeViewInterface vi;
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    RedrawCounter *counter = nullptr;
};

// Every drawing call's geometry and colour, in order (nothing reaches the pixels).
class GeometryContext : public RecordingContext {
  public:
    struct Op {
        std::string kind; // "fill", "stroke", "ring", "line", "rect", "outline"
        std::vector<AM_Point> points;
        float width = 0.0f;
        bool closed = false;
        AM_Point centre = {0, 0};
        float inner = 0, outer = 0, start = 0, end = 0;
        AM_Rect rect = {0, 0, 0, 0};
        ColourValue colour;
    };

    GeometryContext() : RecordingContext(64, 64) {}

    void fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) override {
        Op op = opOf("fill", inPoints, inCount);
        if (inPaint)
            op.colour = inPaint->colourAt(0.0f);
        ops.push_back(op);
    }
    void fillPolygon(const AM_Point *inPoints, int inCount) override {
        ops.push_back(opOf("fillWithoutPaint", inPoints, inCount));
    }
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        Op op = opOf("stroke", inPoints, inCount);
        op.width = inWidth;
        op.closed = inClosed;
        ops.push_back(op);
    }
    void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) override {
        const AM_Point points[2] = {inFrom, inTo};
        Op op = opOf("line", points, 2);
        op.width = inWidth;
        ops.push_back(op);
    }
    void fillRingSegment(AM_Point inCentre, float inInner, float inOuter, float inStart, float inEnd) override {
        Op op = opOf("ring", nullptr, 0);
        op.centre = inCentre;
        op.inner = inInner;
        op.outer = inOuter;
        op.start = inStart;
        op.end = inEnd;
        ops.push_back(op);
    }
    void fillRectBlended(const AM_Rect &inRect) override {
        Op op = opOf("rect", nullptr, 0);
        op.rect = inRect;
        ops.push_back(op);
    }
    void strokeRect(const AM_Rect &inRect) override {
        Op op = opOf("outline", nullptr, 0);
        op.rect = inRect;
        ops.push_back(op);
    }

    std::vector<Op> of(const std::string &inKind) const {
        std::vector<Op> found;
        for (const Op &op : ops)
            if (op.kind == inKind)
                found.push_back(op);
        return found;
    }

    std::vector<Op> ops;

  private:
    Op opOf(const char *inKind, const AM_Point *inPoints, int inCount) const {
        Op op;
        op.kind = inKind;
        if (inPoints && inCount > 0)
            op.points.assign(inPoints, inPoints + inCount);
        op.colour = getCurrentColour();
        return op;
    }
};

// What a graphic writes into a script.
inline std::string description(AM_Graphic &inGraphic) {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    inGraphic.writeDescription(file);
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

inline double distance(AM_Point inA, AM_Point inB) {
    return std::hypot(static_cast<double>(inA.x) - inB.x, static_cast<double>(inA.y) - inB.y);
}

} // namespace shaperig
