#pragma once
// The frame many controls draw under their content. Editor thread only.

#include "gui/draw/AM_Geometry.h"

class AM_Colour;
class AM_Context;

// The bounds filled with the fill colour, then the border stroked half a pixel inside them; a
// missing colour leaves its part out.
void drawControlFrame(AM_Context *ioContext, const AM_Rect &inBounds, AM_Colour *inFill, AM_Colour *inBorder);
