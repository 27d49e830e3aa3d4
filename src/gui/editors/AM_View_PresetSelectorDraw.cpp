// Drawing of the preset selector: the row-scrolling layout with its vertical scroll bar, the
// column-scrolling layout with its horizontal one, and one row's band, text and icon.
#include "gui/editors/AM_View_PresetSelector.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/PresetLibrary.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>

// Paints back to front: the background graphic, a colour blended over it, then the list, with
// drawCell painting each item for both layouts. Painting is also where layout state is settled:
// each layout refreshes the shown items, stores their count in myItemCount and pulls myScroll back
// into range when the list has shrunk. A first paint also sends the view its own list-changed
// message. The column layout leaves its scroll bar geometry in myTrack, myStep and myThumb.
void AM_View_PresetSelector::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->setFontSize(myTextSize);
    if (AM_Graphic *background = mySlots.getGraphic(kBackgroundGraphic))
        background->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
    if (AM_Colour *fill = colour(kBackground)) {
        inContext->setPaint(fill);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    if (myColumnMode)
        drawColumns(inContext);
    else
        drawRows(inContext);
}

void AM_View_PresetSelector::drawRows(AM_Context *inContext) {
    // Zero visible rows marks a view not painted yet, so this is read before resetScrollBar.
    const bool firstDraw = myVisibleRows == 0;
    resetScrollBar();
    const int columnWidth = (static_cast<int>(myGeometry.getBounds().w) - 16) / myColumns;
    // A paint reads the list afresh, as it always counted it.
    myShownStale = true;
    const std::vector<PresetListItem *> &shown = shownItems();
    myItemCount = static_cast<int>(shown.size());
    if (myItemCount == 0)
        return;
    // Rounds up, so 10 items in 3 columns need 4 rows. The visible row count is the minimum: with
    // 20 visible rows those 10 items all stay in the first column.
    myRowsPerColumn = std::max((myItemCount + myColumns - 1) / myColumns, myVisibleRows);
    if (myRowsPerColumn - myScroll < myVisibleRows)
        myScroll = std::max(0, myRowsPerColumn - myVisibleRows);
    // Comes before startY is worked out, so a scroll change made by the handler shows in this
    // paint.
    if (firstDraw)
        receive(this, AM_Message_PresetListChanged, 0, const_cast<char *>(getPresetType()));

    const float top = myGeometry.getBounds().y;
    const float startY = top + myTextVOffset - static_cast<float>(myScroll) * kRowHeight;
    float x = myGeometry.getBounds().x, y = startY;
    int row = 0, column = 0;
    for (PresetListItem *item : shown) {
        // Draws a row only while its middle is inside the view; rows have no partial clipping
        // here.
        if (top - 8.0f < y && y < top + myGeometry.getBounds().h - 8.0f)
            drawCell(inContext, x, y, static_cast<float>(columnWidth), item);
        y += kRowHeight;
        if (++row < myRowsPerColumn)
            continue;
        row = 0;
        if (++column >= myColumns)
            break;
        x += static_cast<float>(columnWidth);
        y = startY;
    }

    if (myVisibleRows >= myRowsPerColumn)
        return;
    const AM_Rect track = {myGeometry.getBounds().x + static_cast<float>(myColumns * columnWidth) + 2.5f,
                           top + 2.5f, 11.0f, myGeometry.getBounds().h - 5.0f};
    const float span = track.h - 1.0f;
    // The thumb takes the visible share of the span: 20 of 50 rows gives 40 percent.
    drawRowScrollBar(inContext, track,
                     span * static_cast<float>(myVisibleRows) / static_cast<float>(myRowsPerColumn),
                     myRowsPerColumn);
}

void AM_View_PresetSelector::drawColumns(AM_Context *inContext) {
    const bool firstDraw = myVisibleRows == 0;
    resetScrollBar();
    myShownStale = true;
    myItemCount = static_cast<int>(shownItems().size());
    if (myItemCount == 0)
        return;
    if (firstDraw)
        receive(this, AM_Message_PresetListChanged, 0, const_cast<char *>(getPresetType()));
    int cells = myColumns * myVisibleRows;
    int totalColumns = 0;
    if (myItemCount <= cells) {
        myScroll = 0;
    } else {
        // The bottom row gives way to the scroll bar.
        cells = std::max(myColumns, cells - myColumns);
        // Later divisions use the reduced count. With 3 columns of 10 rows and 40 items, 27 cells
        // and 9 rows remain, the list needs 5 columns, and myScroll stops at 2.
        myVisibleRows = std::max(1, myVisibleRows - 1);
        totalColumns = (myItemCount + myVisibleRows - 1) / myVisibleRows;
        if (myColumns + myScroll > totalColumns)
            myScroll = std::max(0, totalColumns - myColumns);
    }
    // Fetched again because the first-paint message may have made the list stale.
    const std::vector<PresetListItem *> &shown = shownItems();
    // myScroll counts whole columns here, not rows: scroll 2 with 9 rows starts at item 18.
    const size_t firstCell = static_cast<size_t>(myScroll) * static_cast<size_t>(myVisibleRows);
    PresetListItem *item = firstCell < shown.size() ? shown[firstCell] : nullptr;
    while (item && !theShowJunk && item->isJunk())
        item = item->getNext(false);
    // Fills downwards, then across: with 9 rows, cell 13 lands in column 1, row 4. The divisor
    // cannot be zero, as a non-empty list that fits has cells and the other branch keeps at least
    // one row.
    for (int i = 0; i < cells && item; ++i, item = item->getNext(theShowJunk))
        drawItem(inContext, i / myVisibleRows, i % myVisibleRows, item);
    if (totalColumns == 0)
        return;

    myTrack = {myGeometry.getBounds().x + 0.5f,
               myGeometry.getBounds().y + myGeometry.getBounds().h - 12.0f + 0.5f,
               myGeometry.getBounds().w - 1.0f, 11.0f};
    myStep = (myTrack.w - 1.0f) / static_cast<float>(totalColumns);
    // At full scroll the thumb ends flush with the span: width 400 and 5 columns give a step of
    // 79.6, so 3 columns at scroll 2 run from 159.2 to 398.
    myThumb = {myTrack.x + 0.5f + static_cast<float>(myScroll) * myStep, myTrack.y + 0.5f,
               static_cast<float>(myColumns) * myStep, 10.0f};
    drawScrollBar(inContext);
}

void AM_View_PresetSelector::drawItem(AM_Context *inContext, int inColumn, int inRow, PresetListItem *inItem) {
    const int columnWidth = static_cast<int>(myGeometry.getBounds().w) / myColumns;
    drawCell(inContext, myGeometry.getBounds().x + static_cast<float>(inColumn * columnWidth),
             myGeometry.getBounds().y + static_cast<float>(inRow) * kRowHeight + myTextVOffset,
             static_cast<float>(columnWidth), inItem);
}

void AM_View_PresetSelector::drawCell(AM_Context *inContext, float inX, float inY, float inWidth,
                                      PresetListItem *inItem) {
    const bool selected = inItem->mySelected;
    const bool favourite = inItem->isFavourite();
    const bool junk = inItem->isJunk();
    // Keeps the current colour when the condition fails or the slot is unset, so chained calls
    // fall back step by step and the last match wins: junk over favourite.
    auto pick = [this](AM_Colour *ioCurrent, bool inWhen, int inSlot) {
        AM_Colour *slot = inWhen ? colour(inSlot) : nullptr;
        return slot ? slot : ioCurrent;
    };
    AM_Colour *band = nullptr;
    if (selected) {
        band = pick(pick(colour(kHiliteBack), favourite, kFavHiliteBack), junk, kJunkHiliteBack);
    } else {
        band = pick(pick(nullptr, favourite, kFavBack), junk, kJunkBack);
    }
    if (band) {
        inContext->setPaint(band);
        inContext->fillRectBlended({inX, inY + 3.0f, inWidth, 14.0f});
    }
    AM_Colour *text = colour(kText);
    if (selected)
        text = pick(pick(pick(text, true, kHiliteText), favourite, kFavHiliteText), junk, kJunkHiliteText);
    else
        text = pick(pick(text, favourite, kFavText), junk, kJunkText);
    if (text)
        inContext->setPaint(text);
    else
        inContext->setColourPacked(255);
    char name[kTextSize];
    displayName(*inItem, name);
    inContext->drawText(name, {inX + 16.0f, inY, inWidth, kRowHeight}, myHAlign, myVAlign);

    // Here favourite wins over junk, the reverse of the colours, and a missing favourite icon does
    // not fall back to the junk one.
    AM_Graphic *icon = favourite ? mySlots.getGraphic(kFavIcon)
                       : junk    ? mySlots.getGraphic(kJunkIcon)
                                 : nullptr;
    if (icon)
        icon->draw(inContext, {inX, inY + 1.0f, icon->getWidth(), icon->getHeight()}, 0.0f, 0.0f, 1.0f);
}
