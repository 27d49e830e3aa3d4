#pragma once
// Marks the stretch of a thread that runs an instance's audio callback, so code that may run on
// either side (a routing switch, a reset) can tell whether it is allowed to allocate, free or wait.
// The audio manager opens a scope around every host block; test benches that call process
// functions directly open one where they stand in for the audio thread.

namespace AM_AudioCallback {

inline thread_local int tDepth = 0;

// Whether this thread is inside an audio callback now.
inline bool inside() {
    return tDepth > 0;
}

class Scope {
  public:
    Scope() { ++tDepth; }
    ~Scope() { --tDepth; }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace AM_AudioCallback
