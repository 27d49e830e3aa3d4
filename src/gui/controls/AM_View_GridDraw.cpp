// The module grid's drawing: cells by activity and highlight, and the routing between cells.

#include "gui/controls/AM_View_Grid.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Paints the grid from the blob copy and the selection state without changing either. draw lays
// down the background, border and graphic, then the cells, and last the routing, so that lines run
// over the modules. Routing is derived on each pass: every input or side-chain flag of an active
// cell names a source column, findSource picks the row in it, and the link becomes a straight line
// or a curve. The enum values are slot indices and must keep the order of the slot names the
// control registers.
enum GridDrawColour {
    kGridDrawBackground,
    kGridDrawBorder,
    kGridDrawDot,
    kGridDrawLine,
    kGridDrawText,
    kGridDrawModuleBack,
    kGridDrawModuleBorder,
    kGridDrawModuleShade,
    kGridDrawModuleSelect,
    kGridDrawTextSelect,
    kGridDrawTextOff
};
// Indices into the registered graphic slots, in the same order as their names.
enum Graphic { kGridDrawBackgroundGraphic, kModuleBG, kModuleBGSelect };

void outline(AM_Context *inContext, const AM_Rect &inRect, float inWidth) {
    const AM_Point corners[4] = {{inRect.x, inRect.y},
                                 {inRect.x + inRect.w, inRect.y},
                                 {inRect.x + inRect.w, inRect.y + inRect.h},
                                 {inRect.x, inRect.y + inRect.h}};
    inContext->strokePolygon(corners, 4, inWidth, true);
}
// Moves the outline by half a unit, so that a stroke 1 wide covers one row of pixels instead of
// straddling two when a unit is a pixel.
AM_Rect shifted(const AM_Rect &inRect) {
    return {inRect.x + 0.5f, inRect.y + 0.5f, inRect.w, inRect.h};
}
} // namespace

// outPoints must have room for kMaxCurvePoints entries. From (25, 53) to (75, 22) the distance is
// about 58.8, which gives 29 pieces and 30 points.
int AM_View_Grid::routingCurve(AM_Point inTop, AM_Point inSource, float inCellHeight, AM_Point *outPoints) {
    const double dx = static_cast<double>(inTop.x) - inSource.x, dy = static_cast<double>(inTop.y) - inSource.y;
    const double pieces = std::trunc(std::sqrt(dx * dx + dy * dy) / 2.0);
    // Written as a negated test so that NaN ends here too, along with points less than 2 apart.
    if (!(pieces >= 1.0))
        return 0;
    const int n = static_cast<int>(std::min(pieces, static_cast<double>(kMaxCurvePoints - 1)));
    // Each outer point shares its x with the end it steers towards, so the sideways slope is zero
    // at both ends and the curve meets the cells vertically. The 5 cell heights set how strongly
    // it bends.
    const AM_Point p0{inSource.x, inTop.y + 5.0f * inCellHeight}, p1 = inTop, p2 = inSource,
        p3{inTop.x, inSource.y - 5.0f * inCellHeight};
    auto at = [](float inA, float inB, float inC, float inD, float inT) {
        const float t2 = inT * inT, t3 = t2 * inT;
        // At t = 0 this reduces to inB and at t = 1 to inC, so the curve begins exactly at the top
        // point and ends exactly at the source.
        return 0.5f * (2.0f * inB + (-inA + inC) * inT + (2.0f * inA - 5.0f * inB + 4.0f * inC - inD) * t2 +
                       (-inA + 3.0f * inB - 3.0f * inC + inD) * t3);
    };
    for (int k = 0; k <= n; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(n);
        outPoints[k] = {at(p0.x, p1.x, p2.x, p3.x, t), at(p0.y, p1.y, p2.y, p3.y, t)};
    }
    return n + 1;
}

// For a cell in column 2, row 3, a source in column 0 is searched from row 3 upwards, one in
// column 2 or 3 from row 2. Inactive cells are passed over; -1 means there is nothing to draw
// from, as for row 0 and its own column.
int AM_View_Grid::findSource(int inColumn, int inRow, int inSourceColumn) const {
    // The nearest active cell of the source column that runs earlier: the same row counts only
    // for a column to the left.
    for (int row = inSourceColumn < inColumn ? inRow : inRow - 1; row >= 0; --row)
        if (isActive(inSourceColumn, row))
            return row;
    return -1;
}

void AM_View_Grid::drawCurve(AM_Context *inContext, AM_Point inTop, AM_Point inSource) {
    AM_Point points[kMaxCurvePoints];
    const float h = myGeometry.getBounds().h / static_cast<float>(myRows);
    // The buffer has the largest size routingCurve can fill. The stroke uses the paint that draw
    // has already set.
    const int count = routingCurve(inTop, inSource, h, points);
    if (count >= 2)
        inContext->strokePolygon(points, count, 1.0f, false);
}

void AM_View_Grid::drawRouting(AM_Context *inContext) {
    const float w = myGeometry.getBounds().w / static_cast<float>(myColumns),
                h = myGeometry.getBounds().h / static_cast<float>(myRows);
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y,
                bottom = myGeometry.getBounds().y + myGeometry.getBounds().h;
    auto centre = [&](int inColumn) { return x + (static_cast<float>(inColumn) + 0.5f) * w; };
    // The 3 is the vertical margin of cellRect, so lines start at the visible edge of the module:
    // with cells 25 high, row 1 ends at 47 below the grid's top.
    auto cellBottom = [&](int inRow) { return y + static_cast<float>(inRow + 1) * h - 3.0f; };
    // The output lines: from the lowest active cell of each column down to the grid's bottom edge.
    // The search runs upwards and stops at the first hit; a column without an active module gets
    // no line.
    for (int column = 0; column < myColumns; ++column)
        for (int row = myRows - 1; row >= 0; --row)
            if (isActive(column, row)) {
                const float lineX = centre(column) + 0.5f;
                inContext->drawLine({lineX, cellBottom(row)}, {lineX, bottom}, 1.0f);
                break;
            }
    for (int row = 0; row < myRows; ++row)
        for (int column = 0; column < myColumns; ++column) {
            if (!isActive(column, row))
                continue;
            const uint32_t flags = cell(column, row).flags;
            const AM_Point top{centre(column), y + static_cast<float>(row) * h + 3.0f};
            // Each source column whose flag (inFirst shifted by the column) the cell has, with the
            // row of the source in it.
            auto forEachSource = [&](uint32_t inFirst, auto inDraw) {
                for (int k = 0; k < myColumns; ++k)
                    if (flags & (inFirst << k))
                        if (const int source = findSource(column, row, k); source >= 0)
                            inDraw(k, source);
            };
            forEachSource(GridCellFlag::kInput0, [&](int inColumn, int inRow) {
                // A source in the same column lies straight above, so a vertical line is enough;
                // other columns get a curve.
                if (inColumn == column) {
                    const float lineX = centre(column) + 0.5f;
                    inContext->drawLine({lineX, cellBottom(inRow)}, {lineX, top.y}, 1.0f);
                } else {
                    drawCurve(inContext, top, {centre(inColumn), cellBottom(inRow)});
                }
            });
            // Side-chain bits in a module without the kSideChain flag are not drawn.
            if (!(flags & GridCellFlag::kSideChain))
                continue;
            forEachSource(GridCellFlag::kSide0, [&](int inColumn, int inRow) {
                // Side chains arrive a quarter of a cell away from the centre, where the input
                // arrives: right for a source in the same column or further right, left otherwise.
                // With cells 50 wide that is 12.5.
                const AM_Point side{top.x + (inColumn >= column ? w / 4.0f : -w / 4.0f), top.y};
                drawCurve(inContext, side, {centre(inColumn), cellBottom(inRow)});
            });
        }
}

void AM_View_Grid::drawCells(AM_Context *inContext) {
    AM_Colour *moduleBorder = getColour(kGridDrawModuleBorder), *moduleBack = getColour(kGridDrawModuleBack);
    AM_Colour *moduleSelect = getColour(kGridDrawModuleSelect), *text = getColour(kGridDrawText);
    AM_Colour *textSelect = getColour(kGridDrawTextSelect), *textOff = getColour(kGridDrawTextOff);
    AM_Graphic *moduleBG = mySlots.getGraphic(kModuleBG),
               *moduleBGSelect = mySlots.getGraphic(kModuleBGSelect);
    inContext->setFontSize(9.0f);
    for (int row = 0; row < myRows; ++row)
        for (int column = 0; column < myColumns; ++column) {
            const GridCell &c = cell(column, row);
            const AM_Rect rect = cellRect(column, row);
            // The selected cell is drawn as a bare outline, like a free one, while its module is
            // being moved or its menu is in use.
            const bool selected = column == mySelected[0] && row == mySelected[1];
            if (c.shortName[0] == 0 || (c.flags & GridCellFlag::kOff) || selected) {
                if (moduleBorder) {
                    inContext->setPaint(moduleBorder);
                    outline(inContext, shifted(rect), 1.0f);
                }
                continue;
            }
            char name[kNameSize + 1];
            std::memcpy(name, c.shortName, kNameSize);
            name[kNameSize] = 0;
            // Compared by name and not by position, so the highlight stays with a module that has
            // been moved to another cell.
            const bool highlighted = std::strcmp(name, myHighlighted) == 0;
            const bool active = (c.flags & GridCellFlag::kOn) != 0;
            // The graphic goes under the colour fill and is drawn for active modules only; without
            // a selected version, a highlighted module uses the normal one.
            if (active && moduleBG)
                (highlighted && moduleBGSelect ? moduleBGSelect : moduleBG)->drawDefault(inContext, rect, 1.0f);
            if (moduleBack) {
                inContext->setPaint(highlighted && moduleSelect ? moduleSelect : moduleBack);
                if (active)
                    inContext->fillRectBlended(rect);
                else
                    outline(inContext, rect, 0.5f);
            }
            if (text) {
                // The highlight colour comes first, even for an inactive module. An inactive one
                // otherwise uses the off colour, and the normal text colour stands in where no off
                // colour is set.
                AM_Colour *ink = highlighted && textSelect ? textSelect : active ? text : textOff ? textOff : text;
                inContext->setPaint(ink);
                inContext->drawText(name, {rect.x, rect.y - 1.0f, rect.w, rect.h}, 1, 1);
            }
        }
    // Drawn after all the cells so that no module covers it. It appears once mouseDrag has set a
    // target and goes when the selection is cleared.
    if (AM_Colour *shade = getColour(kGridDrawModuleShade); shade && myDragTarget[0] >= 0) {
        inContext->setPaint(shade);
        outline(inContext, shifted(cellRect(myDragTarget[0], myDragTarget[1])), 1.0f);
    }
}

void AM_View_Grid::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Colour *background = getColour(kGridDrawBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    if (AM_Colour *border = getColour(kGridDrawBorder)) {
        // Moved in by half a unit and 0.8 wide, the stroke reaches 0.4 outwards and so stays
        // within the control's bounds.
        inContext->setPaint(border);
        outline(inContext,
                {myGeometry.getBounds().x + 0.5f, myGeometry.getBounds().y + 0.5f,
                 myGeometry.getBounds().w - 1.0f, myGeometry.getBounds().h - 1.0f},
                0.8f);
    }
    if (AM_Graphic *background = mySlots.getGraphic(kGridDrawBackgroundGraphic))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    // An empty grid (no columns or rows) draws no cells: nothing to divide by.
    if (myColumns <= 0 || myRows <= 0)
        return;
    drawCells(inContext);
    // Without a line colour the routing is left out altogether. The paint is set once here and
    // serves every line and curve.
    if (AM_Colour *line = getColour(kGridDrawLine)) {
        inContext->setPaint(line);
        drawRouting(inContext);
    }
}
