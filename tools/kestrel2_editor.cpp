// Opens a VST 2.4 plug-in's editor the way a Linux host does: the library loaded through our host
// side, a top-level X11 window of the editor's size as the parent, the editor idled every 50 ms,
// until the window is closed (or --seconds have passed).
//
//   kestrel2_editor [FILE.so] [--seconds S]
//
// Without a file the build's Kestrel2.so is opened. Exit 1 when the plug-in or the display cannot
// be opened or the plug-in has no editor.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/VstHost.h"

#ifndef KESTREL_PLUGIN_DIR
#define KESTREL_PLUGIN_DIR "."
#endif

int main(int argc, char **argv) {
    std::string path = std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.so";
    double seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (argv[i][0] != '-')
            path = argv[i];
        else {
            std::fprintf(stderr, "usage: kestrel2_editor [FILE.so] [--seconds S]\n");
            return 2;
        }
    }
    std::string error;
    auto plugin = vsthost::Plugin::load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "kestrel2_editor: %s\n", error.c_str());
        return 1;
    }
    if (!plugin->hasEditor()) {
        std::fprintf(stderr, "kestrel2_editor: %s has no editor\n", path.c_str());
        return 1;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kestrel2_editor: no X display\n");
        return 1;
    }
    // The editor's rectangle before open gives the first size; the plug-in asks for its own then.
    const auto rect = plugin->editorRect();
    const unsigned width = unsigned(std::max(rect.right - rect.left, 1));
    const unsigned height = unsigned(std::max(rect.bottom - rect.top, 1));
    const int screen = DefaultScreen(display);
    const Window top = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                           BlackPixel(display, screen), BlackPixel(display, screen));
    const std::string title = "Kestrel 2 editor: " + plugin->effectName();
    XStoreName(display, top, title.c_str());
    Atom closeAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, top, &closeAtom, 1);
    XSelectInput(display, top, StructureNotifyMask);
    XMapWindow(display, top);
    XSync(display, False);

    plugin->start(44100.0, 512);
    if (!plugin->openEditor(top)) {
        std::fprintf(stderr, "kestrel2_editor: the editor did not open\n");
        XCloseDisplay(display);
        return 1;
    }
    const auto opened = plugin->editorRect();
    XResizeWindow(display, top, unsigned(std::max(opened.right - opened.left, 1)),
                  unsigned(std::max(opened.bottom - opened.top, 1)));
    const auto start = std::chrono::steady_clock::now();
    bool running = true;
    while (running) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == closeAtom)
                running = false;
        }
        plugin->idleEditor();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            running = false;
    }
    plugin->closeEditor();
    plugin.reset();
    XDestroyWindow(display, top);
    XCloseDisplay(display);
    return 0;
}
