#pragma once
// Makes the product's built-in preset texts (data/patches/): an edition built from its modules'
// own defaults, a few values set for a plain, audible sound, written through the preset text with
// the header the product's patches carry. Checks the header against what the product expects: a
// different source count means a module's sources differ from the product's design.

#include <string>
#include <vector>

// inWhat: an edition code or name with a default patch ("QXT2", "QXT3", "QXF2"), or a template
// ("PipitTemplate", "KestrelPXTemplate"). False with a message when it cannot be made as expected.
bool makeInitPatch(const char *inWhat, std::string &outText, std::string &outError);

class Kestrel_AudioMan;

struct PatchValue {
    const char *module;
    const char *key;
    float value;
    const char *source = nullptr; // a selector's value: this modulation source
};

// A module moved to a grid cell (switched on there, reading its input column and its side chain
// from sideColumn, or from the input column when that is negative); no module: the grid only has
// its cells switched off.
struct GridPlacement {
    const char *grid;
    const char *module;
    int column, row, inputColumn;
    int sideColumn = -1;
};

// Switches every cell of each grid named in inCells off (once), then places the listed modules.
// False with a message when the edition lacks a grid or a module.
bool placeCells(Kestrel_AudioMan &ioMan, const std::vector<GridPlacement> &inCells, std::string &outError);

// Sets each value (a selector by its source's name). False with a message at the first parameter or
// source the edition lacks.
bool setPatchValues(Kestrel_AudioMan &ioMan, const std::vector<PatchValue> &inValues, std::string &outError);

// Cuts the "#ms" list of a state written by inMan to the first inCount source names, with "#nm="
// saying so (sources are matched by name on load). False with a message, the text unchanged, when a
// selector of inMan points at a later source (its value would read back as "none") or the edition
// has fewer sources.
bool truncateSourceList(Kestrel_AudioMan &inMan, std::string &ioText, int inCount, std::string &outError);
