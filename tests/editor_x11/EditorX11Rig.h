#pragma once
// What the editor tests on a real X server share: the skip rule, the host's side of the server (one
// connection, override-redirect windows it owns, pixel read-back, XTEST clicks), the headless window
// system the editors open before they meet X, and the fixture data folder of a small script.

#include "support/GoldenImage.h"
#include "support/TempFolder.h"

#include "platform/HeadlessWindows.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace editorx11rig {

inline const char *skipReason() {
    if (const char *reason = std::getenv("KESTREL_XVFB_SKIP"))
        return reason;
    if (!std::getenv("KESTREL_XVFB"))
        return "run through CTest, which starts an Xvfb server for these tests";
    return nullptr;
}

// Two knobs bound to the test product's tone module.
inline constexpr char kTwoKnobScript[] =
    "CONTROL type='Pane' name='Top' bounds='0 0 320 200' parent='root'\n"
    "CONTROL type='Knob' name='Lvl' bounds='20 20 120 60' parent='Top'\n"
    "CONTROL type='Knob' name='Frq' bounds='160 100 120 60' parent='Top'\n"
    "PARAMETER control='Lvl' port='Value' module='Tone' parameter='Level'\n"
    "PARAMETER control='Frq' port='Value' module='Tone' parameter='Octave'\n";

// A data folder beside "lib/Kestrel2.so" in ioFolder: the script, Vera in the fonts and an empty
// images folder.
inline void writeDataFolder(TempFolder &ioFolder, const char *inScript) {
    ioFolder.write("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt", inScript);
    ioFolder.makeFolder("lib/Kestrel2.data/Data/Fonts");
    ioFolder.makeFolder("lib/Kestrel2.data/Data/Images");
    std::error_code ignored;
    std::filesystem::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf",
                               ioFolder.file("lib/Kestrel2.data/Data/Fonts/Vera.ttf"), ignored);
}

// The headless window system an editor opens through the opener below (one per test).
inline std::shared_ptr<AM_Platform::HeadlessWindowSystem> &theWindows() {
    static std::shared_ptr<AM_Platform::HeadlessWindowSystem> windows;
    return windows;
}
inline std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows();
}

// The host's side of the X server.
class XHost {
  public:
    XHost() : display(XOpenDisplay(nullptr)) {
        if (display)
            screen = DefaultScreen(display);
    }
    ~XHost() {
        if (!display)
            return;
        XTestFakeMotionEvent(display, screen, 1900, 1190, CurrentTime); // out of the next test's way
        for (Window window : myWindows)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    XHost(const XHost &) = delete;
    XHost &operator=(const XHost &) = delete;

    // A mapped override-redirect window at a screen position, as a host's editor frame.
    Window openWindow(int inX, int inY, unsigned inWidth, unsigned inHeight) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, screen);
        const Window window = XCreateWindow(display, RootWindow(display, screen), inX, inY, inWidth, inHeight,
                                            0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        myWindows.push_back(window);
        return window;
    }

    // Pixels of inChild that differ from inExpected by more than inTolerance in a colour channel
    // (-1: no image). With a name, a differing picture is written as <inName>.actual.png beside the
    // golden images' other outputs.
    int differingPixels(Window inChild, const PngPixels &inExpected, int inTolerance,
                        const std::string &inName = {}) {
        XImage *image = XGetImage(display, inChild, 0, 0, unsigned(inExpected.width),
                                  unsigned(inExpected.height), AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int differing = 0;
        std::vector<uint8_t> actual(inExpected.rgba.size(), 0xFF);
        for (int row = 0; row < inExpected.height; ++row)
            for (int column = 0; column < inExpected.width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const size_t at = size_t(row * inExpected.width + column) * 4;
                const int got[3] = {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
                bool differs = false;
                for (int c = 0; c < 3; ++c) {
                    actual[at + size_t(c)] = uint8_t(got[c]);
                    differs =
                        differs || std::abs(got[c] - int(inExpected.rgba[at + size_t(c)])) > inTolerance;
                }
                differing += differs ? 1 : 0;
            }
        XDestroyImage(image);
        if (differing > 0 && !inName.empty())
            writePngRGBA(GoldenCheck::defaultOutputFolder() / (inName + ".actual.png"), actual.data(),
                         inExpected.width, inExpected.height);
        return differing;
    }

    // A left click at a screen point.
    void click(int inX, int inY) {
        XTestFakeMotionEvent(display, screen, inX, inY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }

    Display *display;
    int screen = 0;

  private:
    std::vector<Window> myWindows;
};

} // namespace editorx11rig
