#pragma once
// A circuit whose children sit in the cells of a grid of up to 16 rows by 4 columns. Each column
// is a group of channels; a cell's module reads the channels of its input column, writes those of
// its own column and may take a side chain from another. The layout is the blob parameter
// "Grid Structure", stored with the patch; scripts change it through "setCell" and "clear".

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/records/AM_GridStructure.h"

class AM_GridCircuit : public AM_CircuitObject {
  public:
    AM_GridCircuit(AM_AudioMan *inAudioMan, const char *inName, int inChannelsPerCell, int inChannelOffset,
                   int inColumns, int inRows);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return AM_CircuitObject::getVoiceStateSize() + 4; }
    int getDataSize() override { return AM_CircuitObject::getDataSize() + 8; }
    void initData(AM_RenderContext *inContext) override;
    const ParamInfo *getParamInfo(int inIndex) override;
    int getValueNames(int inIndex, const ValueNameList **outFirst) override { return 0; }
    void *getParamValueAddress(int inIndex) override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    AMM_ObjectMethod *getMethod(const AM_PathSegment *inSegments, int inCount) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Places the child in the next cell (row by row within the grid's own columns); false when
    // the circuit refuses it or no cell is left.
    bool addAudioChild(AM_AudioObject *inChild) override;

    // Routes the children after the structure. A structure with a tag of neither byte order,
    // more than 16 rows or 4 columns (or negative ones) is refused: nothing runs until a valid
    // one arrives.
    virtual void rebuildGrid();
    // Switches every cell of the grid off.
    virtual void clearCells();
    // Moves module inModule (module-table index) to the cell, with its input and side-chain
    // columns; a module that sits in none of this grid's cells is left alone.
    virtual void setCell(int inColumn, int inRow, int inModule, int inInputColumn, int inSideColumn);

    const GridStructure &structure() const { return myStructure; }
    int32_t bypass() const;

  private:
    static void gridProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext);
    int findPlacement(const char *inName) const;
    bool findCell(const char *inName, int &outRow, int &outColumn) const;
    void swapByteOrder();

    int32_t myChannelsPerCell;
    int32_t myGridColumns;
    int32_t myGridRows;
    GridStructure myStructure{};
    GridCell myPlacement[GridStructure::kMaxRows][GridStructure::kMaxColumns]{};
};

// The grid's script methods: "setCell" (column, row, module, input column, side-chain column)
// and "clear".
class GridSetCell : public AM_AudioObjectMethod {
  public:
    GridSetCell() : AM_AudioObjectMethod("IIIIII") {}
    int32_t callInt(AM_ScriptContext *inContext) override;
    float callFloat(AM_ScriptContext *inContext) override;
};

class GridClearCells : public AM_AudioObjectMethod {
  public:
    GridClearCells() : AM_AudioObjectMethod("I") {}
    int32_t callInt(AM_ScriptContext *inContext) override;
    float callFloat(AM_ScriptContext *inContext) override;
};
