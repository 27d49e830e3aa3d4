#pragma once
// The audio thread's rules made checkable: while a thread is marked as the audio thread (an
// AudioThreadScope lives on it), every allocation or release of memory, every blocking lock
// acquisition (pthread mutexes and read-write locks, which std::mutex and its kin use), every
// file opened, every write to a C stream and every debug-log entry on that thread is counted, and
// the first of each kind keeps its call stack. Try-locks are not counted: they never wait.
//
// How it sees them: in the sanitizer builds the sanitizers' allocation hooks (every malloc and
// operator new goes through them), otherwise replaced malloc-family functions; the lock,
// file-open and stream-write functions are interposed by this test program, for a plug-in library
// it loads as well; the log through a counting sink that the guard installs over whatever sink was
// there. A loaded plug-in keeps a log of its own, out of the sink's reach: its entries show as
// stream writes once its log goes to a file (the desktop log file it finds at its first entry).

#include <cstdint>
#include <string>

namespace rtguard {

enum Kind { kAllocation, kRelease, kBlockingLock, kFileOpen, kStreamWrite, kLogWrite, kKinds };

struct Counts {
    int64_t count[kKinds] = {};
    bool clean() const;
    // One line per kind with a count, then the call stack of the first event of each kind.
    std::string describe() const;
    std::string sites[kKinds]; // symbolised call stacks, one frame a line
};

// Marks the calling thread as the audio thread for the scope's life (nests).
class AudioThreadScope {
  public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope &) = delete;
    AudioThreadScope &operator=(const AudioThreadScope &) = delete;
};

// Starts counting from zero and installs the counting log sink until the Session ends. One
// session at a time.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // What the marked threads did since the session started (or since the last take).
    Counts take();
};

// Whether the guard can see allocations in this build (false would make a clean result meaningless).
bool seesAllocations();

// Whether call sites come out as source files and lines (the sanitizers' symboliser); a plain build
// names the program and an offset only.
bool namesSourceLines();

} // namespace rtguard
