#pragma once
// The editor's own windows (dialogs, pop-up menus) draw with a context of their own: Vera at the
// GUI scale, its frame the window's size in pixels, blitted into the window.

#include "gui/windows/AM_AGG_Context.h"
#include "platform/WindowSystem.h"

#include <memory>

namespace AM_OwnWindow {

// A context for measuring and, once attached, drawing.
inline std::unique_ptr<AM_AGG_Context> makeContext(float inScale) {
    auto context = std::make_unique<AM_AGG_Context>();
    context->setFontFace("Vera.ttf");
    context->setScale(inScale);
    return context;
}

// Points the context at the window; the returned target must live as long as the context draws.
inline std::unique_ptr<AM_Platform::WindowBlitTarget> attach(AM_AGG_Context &ioContext,
                                                             AM_Platform::WindowSystem &ioWindows,
                                                             AM_Platform::WindowId inWindow,
                                                             const AM_Platform::WindowRect &inRect) {
    ioContext.setFrame({0.0f, 0.0f, static_cast<float>(inRect.width), static_cast<float>(inRect.height)});
    auto target = std::make_unique<AM_Platform::WindowBlitTarget>(ioWindows, inWindow);
    ioContext.setWindow(target.get());
    return target;
}

} // namespace AM_OwnWindow
