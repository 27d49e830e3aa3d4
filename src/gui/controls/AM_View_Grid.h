#pragma once
// The module grid: edits a grid circuit's layout (up to 16 rows by 4 columns, one module a cell)
// through its "Grid Structure" blob parameter. It shows the modules by name and activity and the
// routing between cells as lines and curves; clicks switch modules on and off, choose input and
// side-chain columns, remove and insert modules, and a drag swaps two cells. Every edit writes the
// whole blob back through the parameter. A client rack shows one unit per module, switched with
// the modules' activity. Editor thread only.

#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Geometry.h"

#include <cstdint>

class AM_View_Rack;

class AM_View_Grid : public AM_ViewControl {
  public:
    static constexpr int kNameSize = 8; // the cell's name bytes, not always terminated
    static constexpr int kMaxCurvePoints = 257;

    AM_View_Grid(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Grid() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    // The wheel stops here, so it does not scroll the parent.
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void writeOwnProperties(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Un-highlights the highlighted module (message 58 with 0) and highlights the cell's (58 with
    // 1); null leaves none highlighted.
    void highlightModule(const GridCell *inCell);

    // The routing curve from the cell's top centre to the source's bottom centre: the uniform
    // Catmull-Rom segment with outer points (S.x, T.y + 5 H) and (T.x, S.y - 5 H), in
    // trunc(|T - S| / 2) pieces (at most kMaxCurvePoints - 1). Returns the point count (0 for none).
    static int routingCurve(AM_Point inTop, AM_Point inSource, float inCellHeight, AM_Point *outPoints);

    const GridStructure &structure() const { return myStructure; }
    int columns() const { return myColumns; }
    int rows() const { return myRows; }
    AM_View_Rack *getClientRack() const { return myClientRack; }
    AM_ViewControl *getClientPane() const { return myClientPane; }
    const char *getHighlighted() const { return myHighlighted; }
    int selectedColumn() const { return mySelected[0]; }
    int selectedRow() const { return mySelected[1]; }

  private:
    bool cellAt(float inX, float inY, int &outColumn, int &outRow) const;
    AM_Rect cellRect(int inColumn, int inRow) const;
    bool isActive(int inColumn, int inRow) const;
    int findSource(int inColumn, int inRow, int inSourceColumn) const;
    void syncUnits();
    void writeBack();
    void toggleActivity(int inColumn, int inRow, bool inKeepHighlight);
    bool openCellMenu(const float *inPoint, int inColumn, int inRow);
    bool openInsertMenu(const float *inPoint, int inColumn, int inRow);
    void insertModule(int inCode, const AM_PopupMenuItem *inEntry);
    void clearSelection();
    void drawCells(AM_Context *inContext);
    void drawRouting(AM_Context *inContext);
    void drawCurve(AM_Context *inContext, AM_Point inTop, AM_Point inSource);
    GridCell &cell(int inColumn, int inRow) { return myStructure.cells[inRow][inColumn]; }
    const GridCell &cell(int inColumn, int inRow) const { return myStructure.cells[inRow][inColumn]; }

    AM_View_Rack *myClientRack = nullptr;
    AM_ViewControl *myClientPane = nullptr;
    float myLastPoint[2] = {0, 0};
    char myHighlighted[kNameSize + 1] = {};
    GridStructure myStructure{};
    int myColumns = GridStructure::kMaxColumns;
    int myRows = GridStructure::kMaxRows;
    int mySelected[2] = {-1, -1};
    int myDragTarget[2] = {-1, -1};
    float myGrab[2] = {0, 0};
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kGridType = AM_controlTypeRow<AM_View_Grid, 200, 100>("Grid", 0x1700);
static_assert(isValidControlTypeRow(kGridType));
