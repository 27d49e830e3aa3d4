#pragma once
// The font size is one for the whole process: the editor's own menus and dialogs set theirs for
// what they measure or draw and put the editor's back afterwards.

#include "gui/windows/AM_AGG_Context.h"

class FontSizeScope {
  public:
    FontSizeScope(AM_AGG_Context &ioContext, float inSize)
        : myContext(ioContext), mySaved(AM_AGG_Context::getFontSize()) {
        myContext.setFontSize(inSize);
    }
    ~FontSizeScope() { myContext.setFontSize(mySaved); }
    FontSizeScope(const FontSizeScope &) = delete;
    FontSizeScope &operator=(const FontSizeScope &) = delete;

  private:
    AM_AGG_Context &myContext;
    float mySaved;
};
