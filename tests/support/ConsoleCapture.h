/*
 * Installs a static function as the console's sink, with the object as its user pointer, gathers
 * the text in a string and restores the previous sink on destruction.
 */
#pragma once
// Captures what the engine prints on its console while the object lives.

#include <string>

#include "foundation/AM_Console.h"

class ConsoleCapture {
  public:
    ConsoleCapture() { myPrevious = AM_Console::setSink(&append, this); }
    ~ConsoleCapture() { AM_Console::setSink(myPrevious, nullptr); }
    // The console holds this object's address, so it must stay where it is.
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const std::string &text() const { return myText; }
    void clear() { myText.clear(); }

  private:
    static void append(std::string_view inText, void *inUser) {
        static_cast<ConsoleCapture *>(inUser)->myText.append(inText);
    }
    std::string myText;
    AM_Console::Sink myPrevious = nullptr;
};
