#pragma once
// Marks the stretch of a thread that runs an instance's audio callback, so code that may run on
// either side (a routing switch, a reset) can tell whether it is allowed to allocate, free or wait.
// The audio manager opens a scope around every host block; test benches that call process
// functions directly open one where they stand in for the audio thread.
//
// The threads inside a callback hold a slot each of a fixed table (AM_ThreadMark), not a
// thread-local count: in the plug-in library that count would be allocated at the audio thread's
// first block. More threads inside callbacks at once than slots: the others count as outside.

#include "foundation/AM_ThreadMark.h"

namespace AM_AudioCallback {

// Whether this thread is inside an audio callback now.
bool inside();

class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    AM_ThreadMark *mySlot = nullptr; // null inside an outer scope of the same thread
};

} // namespace AM_AudioCallback
