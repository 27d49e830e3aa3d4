// The audio-thread guard (AudioThreadGuard.h): counters, call stacks and the functions this test
// program puts in front of the C library's.

#include "support/AudioThreadGuard.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "foundation/AM_LogSink.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature. The macro selects the allocation hooks and
// leaves out the replaced operator new and delete below; with both active, one new would count
// twice, once in the operator and once in the malloc beneath it.
#define RTGUARD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC has its own macros for the same question.
#define RTGUARD_SANITIZED 1
#endif

extern "C" {
// The sanitizers' own interface (weak: absent in a plain build).
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                              void (*)(const volatile void *)) __attribute__((weak));
// A weak function that nobody defines has a null address, so the code tests the name itself before
// it calls it.
void __sanitizer_symbolize_pc(void *, const char *, char *, size_t) __attribute__((weak));
}

namespace rtguard {
namespace {

// Deeper stacks are cut to this many innermost frames.
constexpr int kFrames = 40;

// A depth and not a flag, so the end of an inner scope leaves the thread marked while an outer one
// still lives.
thread_local int tMarked = 0;  // AudioThreadScope depth
// Stops recursion: taking a call stack may itself allocate or lock, which would lead straight back
// into note().
thread_local bool tInside = false; // the guard's own work on this thread is not counted

// Shared by all marked threads, hence atomic, while the marks above belong to one thread.
std::atomic<int64_t> gCounts[kKinds];
// True from the first event of a kind until take() has read its stack. It reserves the matching
// rows of gSite and gSiteDepth for one writer.
std::atomic<bool> gSiteTaken[kKinds];
void *gSite[kKinds][kFrames];
int gSiteDepth[kKinds];
std::atomic<bool> gSessionOpen{false};

// Counts one event of inKind on a marked thread; the first keeps its call stack.
void note(Kind inKind) {
    // Every intercepted call of every thread passes here, so the thread-local mark is tested first
    // and an unmarked thread leaves at once.
    if (tMarked == 0 || tInside || !gSessionOpen.load(std::memory_order_relaxed))
        return;
    tInside = true;
    gCounts[inKind].fetch_add(1, std::memory_order_relaxed);
    // exchange returns the old value, so exactly one thread sees false and writes the stack, even
    // when two events of a kind arrive together.
    if (!gSiteTaken[inKind].exchange(true))
        gSiteDepth[inKind] = backtrace(gSite[inKind], kFrames);
    tInside = false;
}

// Frames the sanitizers' symboliser leaves without a name (those of a library loaded after it
// first read the loaded files' symbols, as a plug-in is): addr2line names them, one run per
// library. outLines[i] takes "pc in function file:line" for each frame i it could name.
void nameBareFrames(void *const *inFrames, const std::vector<int> &inBare,
                    std::vector<std::string> &outLines) {
    // Keyed by library path; each pair holds the frame's index in inFrames and its offset within
    // that library.
    std::map<std::string, std::vector<std::pair<int, uintptr_t>>> byLibrary;
    for (int i : inBare) {
        Dl_info info;
        // For example, a frame at 0x5010 in a library loaded at 0x4000 is looked up as offset
        // 0x100f. Frames that dladdr cannot place are left out and keep the text they had.
        if (dladdr(inFrames[i], &info) && info.dli_fname && info.dli_fbase)
            // A return address: the call is the byte before it.
            byLibrary[info.dli_fname].push_back({i, uintptr_t(inFrames[i]) - uintptr_t(info.dli_fbase) - 1});
    }
    for (const auto &[library, frames] : byLibrary) {
        // -f adds the function name and -C demangles it, so each address is answered by two lines:
        // the function, then file and line.
        std::string command = "addr2line -f -C -e '" + library + "'";
        char offset[32];
        for (const auto &frame : frames) {
            std::snprintf(offset, sizeof offset, " 0x%zx", size_t(frame.second));
            command += offset;
        }
        // If the tool cannot be started, the frames of this library keep their bare lines.
        std::FILE *answer = popen(command.c_str(), "r");
        if (!answer)
            continue;
        char function[1024], place[1024];
        // The answers come in the order of the offsets on the command line, so walking the same
        // list again pairs each answer with its frame.
        for (const auto &frame : frames) {
            // A short answer ends the pairing here, and the remaining frames stay as they were.
            if (!std::fgets(function, sizeof function, answer) || !std::fgets(place, sizeof place, answer))
                break;
            function[std::strcspn(function, "\n")] = 0;
            place[std::strcspn(place, "\n")] = 0;
            // The offset buffer is reused for the frame's full address, to match the form of the
            // symboliser's own lines.
            std::snprintf(offset, sizeof offset, "%p", inFrames[frame.first]);
            outLines[size_t(frame.first)] = std::string(offset) + " in " + function + " " + place;
        }
        pclose(answer);
    }
}

std::string symbolise(void *const *inFrames, int inDepth) {
    std::string text;
    // Frame 0 is note(), frame 1 the interposed function: the call site starts below them.
    const int first = inDepth > 2 ? 2 : 0;
    // True when a sanitizer runtime is linked in; otherwise the C library's plainer names are used
    // further down.
    if (__sanitizer_symbolize_pc) {
        std::vector<std::string> lines(static_cast<size_t>(inDepth), std::string());
        std::vector<int> bare;
        char line[512];
        for (int i = first; i < inDepth; ++i) {
            __sanitizer_symbolize_pc(inFrames[i], "%p %F %L", line, sizeof line);
            lines[size_t(i)] = line;
            // %F writes "in" before a function name, so a line without " in " is a frame the
            // symboliser could not name.
            if (!std::strstr(line, " in "))
                bare.push_back(i);
        }
        nameBareFrames(inFrames, bare, lines);
        // The text is joined only after the bare frames have had their second chance, which keeps
        // the frames in call order.
        for (int i = first; i < inDepth; ++i)
            text += "    " + lines[size_t(i)] + '\n';
        return text;
    }
    // The result is one malloc'ed block that holds the strings too, so a single free releases it.
    // It is null on failure, which the loop condition catches and free accepts.
    char **names = backtrace_symbols(inFrames, inDepth);
    for (int i = first; names && i < inDepth; ++i) {
        text += "    ";
        text += names[i];
        text += '\n';
    }
    std::free(names);
    return text;
}

// The log: every entry of a marked thread is a log write.
class CountingSink : public AM_LogSink {
  public:
    // Pieces are passed on without counting, because one entry may arrive in several.
    void writePiece(const char *inText, int inLength, bool inFlush) override {
        if (myNext)
            myNext->writePiece(inText, inLength, inFlush);
    }
    // The end of an entry is the point where it counts, so an entry written in three pieces is
    // still one log write.
    void endEntry(bool inLastWasLineFeed) override {
        note(kLogWrite);
        if (myNext)
            myNext->endEntry(inLastWasLineFeed);
    }
    // The sink that was installed before the session, or null if there was none; it still receives
    // everything.
    AM_LogSink *myNext = nullptr;
};
CountingSink gSink;

// Finds the definition that comes after this program's own in the library search order, normally
// the C library's, and caches it. Two threads may both do the first look-up, but they store the
// same address, so no lock is needed.
template <class Fn> Fn next(const char *inName, std::atomic<Fn> &ioCache) {
    Fn fn = ioCache.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, inName));
        ioCache.store(fn, std::memory_order_release);
    }
    return fn;
}

#ifdef RTGUARD_SANITIZED
void mallocHook(const volatile void *, size_t) {
    note(kAllocation);
}
// Releasing null frees nothing and is no event.
void freeHook(const volatile void *inPointer) {
    if (inPointer)
        note(kRelease);
}
// Runs during static initialisation. The first operand guards against calling a null weak
// function; the installer answers 0 when it fails. seesAllocations() reports the result.
const bool gHooked = __sanitizer_install_malloc_and_free_hooks &&
                     __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook) != 0;
#endif

// Indexed by Kind, so the order must follow the enum.
const char *kKindNames[kKinds] = {"allocations",  "releases",      "blocking lock acquisitions",
                                  "files opened", "stream writes", "log entries"};

} // namespace

bool Counts::clean() const {
    for (int64_t n : count)
        if (n != 0)
            return false;
    return true;
}

// Kinds with a zero count are skipped, so a result with 2 allocations and nothing else gives one
// heading and one call stack.
std::string Counts::describe() const {
    std::string text;
    char line[128];
    for (int k = 0; k < kKinds; ++k) {
        if (count[k] == 0)
            continue;
        std::snprintf(line, sizeof line, "%lld %s on the audio thread; the first at:\n",
                      static_cast<long long>(count[k]), kKindNames[k]);
        text += line;
        text += sites[k];
    }
    return text.empty() ? "nothing on the audio thread\n" : text;
}

AudioThreadScope::AudioThreadScope() {
    ++tMarked;
}

AudioThreadScope::~AudioThreadScope() {
    --tMarked;
}

Session::Session() {
    tInside = true;
    // Loading the unwinder here keeps that work out of the first counted event, where it would
    // happen on the marked thread.
    void *warm[4];
    backtrace(warm, 4); // the unwinder loads its library on first use
    tInside = false;
    // Cleared while the session is still closed, so nothing from an earlier session carries over.
    for (int k = 0; k < kKinds; ++k) {
        gCounts[k].store(0);
        gSiteTaken[k].store(false);
    }
    // setLogSink hands back the sink it replaces, which becomes the one that gSink forwards to.
    gSink.myNext = AM_STD::setLogSink(&gSink);
    // Opened last, so the set-up above is not counted.
    gSessionOpen.store(true);
}

// Counting stops before the old sink goes back, the reverse of the constructor's order.
Session::~Session() {
    gSessionOpen.store(false);
    AM_STD::setLogSink(gSink.myNext);
}

// Turns the raw stacks into text here and not at the event, because symbolising allocates and may
// start a process. Call it outside any AudioThreadScope: on a marked thread that work would itself
// be counted.
Counts Session::take() {
    Counts counts;
    for (int k = 0; k < kKinds; ++k) {
        // Reading and zeroing in one step loses no event that arrives in between; it falls into
        // the next take.
        counts.count[k] = gCounts[k].exchange(0);
        if (gSiteTaken[k].load() && counts.count[k] != 0)
            counts.sites[k] = symbolise(gSite[k], gSiteDepth[k]);
        // Given free only after the stack has been turned into text, so a new event cannot
        // overwrite it during the reading.
        gSiteTaken[k].store(false);
    }
    return counts;
}

// In a sanitizer build this depends on whether the hooks went in; in a plain build the operators
// at the end of this file do the counting.
bool seesAllocations() {
#ifdef RTGUARD_SANITIZED
    return gHooked;
#else
    return true;
#endif
}

bool namesSourceLines() { return __sanitizer_symbolize_pc != nullptr; }

} // namespace rtguard

// --- what this program puts in front of the C library ------------------------------------------

using rtguard::note;

// Seen by the libraries the program loads too (the build hides symbols by default; the test
// programs' link exports these names).
#define RTGUARD_INTERPOSED __attribute__((visibility("default")))

extern "C" {

// Counted before the lock is taken and whether or not it has to wait, so an uncontended lock shows
// up as well.
RTGUARD_INTERPOSED int pthread_mutex_lock(pthread_mutex_t *inMutex) noexcept {
    // Initialised with a constant, so the compiler needs no run-time guard for this static, and a
    // first call from any thread finds it ready.
    static std::atomic<int (*)(pthread_mutex_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_mutex_lock", real)(inMutex);
}

// A reader counts like a writer, since it can wait for one.
RTGUARD_INTERPOSED int pthread_rwlock_rdlock(pthread_rwlock_t *inLock) noexcept {
    static std::atomic<int (*)(pthread_rwlock_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_rwlock_rdlock", real)(inLock);
}

RTGUARD_INTERPOSED int pthread_rwlock_wrlock(pthread_rwlock_t *inLock) noexcept {
    static std::atomic<int (*)(pthread_rwlock_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_rwlock_wrlock", real)(inLock);
}

RTGUARD_INTERPOSED FILE *fopen(const char *__restrict inPath, const char *__restrict inMode) {
    static std::atomic<FILE *(*)(const char *, const char *)> real{nullptr};
    note(rtguard::kFileOpen);
    return rtguard::next("fopen", real)(inPath, inMode);
}

// Code built for 64-bit file offsets can call this name instead of fopen, so both need a wrapper.
RTGUARD_INTERPOSED FILE *fopen64(const char *__restrict inPath, const char *__restrict inMode) {
    static std::atomic<FILE *(*)(const char *, const char *)> real{nullptr};
    note(rtguard::kFileOpen);
    return rtguard::next("fopen64", real)(inPath, inMode);
}

// The C streams' output, which the debug log's file (and its debugger output) goes through.
RTGUARD_INTERPOSED size_t fwrite(const void *__restrict inData, size_t inSize, size_t inCount,
                                 FILE *__restrict inStream) {
    static std::atomic<size_t (*)(const void *, size_t, size_t, FILE *)> real{nullptr};
    note(rtguard::kStreamWrite);
    return rtguard::next("fwrite", real)(inData, inSize, inCount, inStream);
}

RTGUARD_INTERPOSED int fputs(const char *__restrict inText, FILE *__restrict inStream) {
    static std::atomic<int (*)(const char *, FILE *)> real{nullptr};
    note(rtguard::kStreamWrite);
    return rtguard::next("fputs", real)(inText, inStream);
}

RTGUARD_INTERPOSED int fputc(int inChar, FILE *inStream) {
    static std::atomic<int (*)(int, FILE *)> real{nullptr};
    note(rtguard::kStreamWrite);
    return rtguard::next("fputc", real)(inChar, inStream);
}

// Flushing pushes the buffered output to the system, so it counts as a write.
RTGUARD_INTERPOSED int fflush(FILE *inStream) {
    static std::atomic<int (*)(FILE *)> real{nullptr};
    note(rtguard::kStreamWrite);
    return rtguard::next("fflush", real)(inStream);
}

// The mode argument exists only when the flags can create a file; reading it otherwise is
// undefined. O_TMPFILE shares a bit with O_DIRECTORY on Linux, so all its bits are compared and a
// plain directory open does not match. This is a macro because va_start must run in the variadic
// function itself; it leaves mode declared there.
#define RTGUARD_MODE(flags)                                                                          \
    mode_t mode = 0;                                                                                 \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                     \
        va_list args;                                                                                \
        va_start(args, flags);                                                                       \
        mode = va_arg(args, mode_t);                                                                 \
        va_end(args);                                                                                \
    }

RTGUARD_INTERPOSED int open(const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    // mode is 0 when the caller gave none, and the real function ignores it for such flags.
    return rtguard::next("open", real)(inPath, inFlags, mode);
}

RTGUARD_INTERPOSED int open64(const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("open64", real)(inPath, inFlags, mode);
}

RTGUARD_INTERPOSED int openat(int inFolder, const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(int, const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("openat", real)(inFolder, inPath, inFlags, mode);
}

RTGUARD_INTERPOSED int openat64(int inFolder, const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(int, const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("openat64", real)(inFolder, inPath, inFlags, mode);
}

} // extern "C"

#ifndef RTGUARD_SANITIZED
// A plain build: the replaceable global allocation functions count; they allocate with malloc.
void *operator new(std::size_t inSize) {
    note(rtguard::kAllocation);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void *p = std::malloc(inSize ? inSize : 1))
        return p;
    throw std::bad_alloc();
}
// The array form passes its request on and does not count it, since the single form does.
void *operator new[](std::size_t inSize) {
    return operator new(inSize);
}
// Reports failure by returning null, where the form above throws.
void *operator new(std::size_t inSize, const std::nothrow_t &) noexcept {
    note(rtguard::kAllocation);
    return std::malloc(inSize ? inSize : 1);
}
void *operator new[](std::size_t inSize, const std::nothrow_t &) noexcept {
    return operator new(inSize, std::nothrow);
}
void *operator new(std::size_t inSize, std::align_val_t inAlign) {
    note(rtguard::kAllocation);
    const std::size_t align = static_cast<std::size_t>(inAlign);
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void *p = std::aligned_alloc(align, (inSize + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t inSize, std::align_val_t inAlign) {
    return operator new(inSize, inAlign);
}
// The other forms of delete all end here, so a release is counted once. Deleting null is not
// counted.
void operator delete(void *inPointer) noexcept {
    if (inPointer)
        note(rtguard::kRelease);
    std::free(inPointer);
}
void operator delete[](void *inPointer) noexcept {
    operator delete(inPointer);
}
void operator delete(void *inPointer, std::size_t) noexcept {
    operator delete(inPointer);
}
void operator delete[](void *inPointer, std::size_t) noexcept {
    operator delete(inPointer);
}
// Memory from aligned_alloc is released with free like any other, so the alignment can be dropped.
void operator delete(void *inPointer, std::align_val_t) noexcept {
    operator delete(inPointer);
}
void operator delete[](void *inPointer, std::align_val_t) noexcept {
    operator delete(inPointer);
}
void operator delete(void *inPointer, std::size_t, std::align_val_t) noexcept {
    operator delete(inPointer);
}
void operator delete[](void *inPointer, std::size_t, std::align_val_t) noexcept {
    operator delete(inPointer);
}
#endif
