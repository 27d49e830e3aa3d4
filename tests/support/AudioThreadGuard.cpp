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
#include <new>

#include "foundation/AM_LogSink.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RTGUARD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RTGUARD_SANITIZED 1
#endif

extern "C" {
// The sanitizers' own interface (weak: absent in a plain build).
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                              void (*)(const volatile void *)) __attribute__((weak));
void __sanitizer_symbolize_pc(void *, const char *, char *, size_t) __attribute__((weak));
}

namespace rtguard {
namespace {

constexpr int kFrames = 40;

thread_local int tMarked = 0;  // AudioThreadScope depth
thread_local bool tInside = false; // the guard's own work on this thread is not counted

std::atomic<int64_t> gCounts[kKinds];
std::atomic<bool> gSiteTaken[kKinds];
void *gSite[kKinds][kFrames];
int gSiteDepth[kKinds];
std::atomic<bool> gSessionOpen{false};

// Counts one event of inKind on a marked thread; the first keeps its call stack.
void note(Kind inKind) {
    if (tMarked == 0 || tInside || !gSessionOpen.load(std::memory_order_relaxed))
        return;
    tInside = true;
    gCounts[inKind].fetch_add(1, std::memory_order_relaxed);
    if (!gSiteTaken[inKind].exchange(true))
        gSiteDepth[inKind] = backtrace(gSite[inKind], kFrames);
    tInside = false;
}

std::string symbolise(void *const *inFrames, int inDepth) {
    std::string text;
    // Frame 0 is note(), frame 1 the interposed function: the call site starts below them.
    const int first = inDepth > 2 ? 2 : 0;
    if (__sanitizer_symbolize_pc) {
        char line[512];
        for (int i = first; i < inDepth; ++i) {
            __sanitizer_symbolize_pc(inFrames[i], "%p %F %L", line, sizeof line);
            text += "    ";
            text += line;
            text += '\n';
        }
        return text;
    }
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
    void writePiece(const char *inText, int inLength, bool inFlush) override {
        if (myNext)
            myNext->writePiece(inText, inLength, inFlush);
    }
    void endEntry(bool inLastWasLineFeed) override {
        note(kLogWrite);
        if (myNext)
            myNext->endEntry(inLastWasLineFeed);
    }
    AM_LogSink *myNext = nullptr;
};
CountingSink gSink;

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
void freeHook(const volatile void *inPointer) {
    if (inPointer)
        note(kRelease);
}
const bool gHooked = __sanitizer_install_malloc_and_free_hooks &&
                     __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook) != 0;
#endif

const char *kKindNames[kKinds] = {"allocations", "releases", "blocking lock acquisitions", "files opened",
                                  "log entries"};

} // namespace

bool Counts::clean() const {
    for (int64_t n : count)
        if (n != 0)
            return false;
    return true;
}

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
    void *warm[4];
    backtrace(warm, 4); // the unwinder loads its library on first use
    tInside = false;
    for (int k = 0; k < kKinds; ++k) {
        gCounts[k].store(0);
        gSiteTaken[k].store(false);
    }
    gSink.myNext = AM_STD::setLogSink(&gSink);
    gSessionOpen.store(true);
}

Session::~Session() {
    gSessionOpen.store(false);
    AM_STD::setLogSink(gSink.myNext);
}

Counts Session::take() {
    Counts counts;
    for (int k = 0; k < kKinds; ++k) {
        counts.count[k] = gCounts[k].exchange(0);
        if (gSiteTaken[k].load() && counts.count[k] != 0)
            counts.sites[k] = symbolise(gSite[k], gSiteDepth[k]);
        gSiteTaken[k].store(false);
    }
    return counts;
}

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

extern "C" {

int pthread_mutex_lock(pthread_mutex_t *inMutex) noexcept {
    static std::atomic<int (*)(pthread_mutex_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_mutex_lock", real)(inMutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t *inLock) noexcept {
    static std::atomic<int (*)(pthread_rwlock_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_rwlock_rdlock", real)(inLock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t *inLock) noexcept {
    static std::atomic<int (*)(pthread_rwlock_t *)> real{nullptr};
    note(rtguard::kBlockingLock);
    return rtguard::next("pthread_rwlock_wrlock", real)(inLock);
}

FILE *fopen(const char *__restrict inPath, const char *__restrict inMode) {
    static std::atomic<FILE *(*)(const char *, const char *)> real{nullptr};
    note(rtguard::kFileOpen);
    return rtguard::next("fopen", real)(inPath, inMode);
}

FILE *fopen64(const char *__restrict inPath, const char *__restrict inMode) {
    static std::atomic<FILE *(*)(const char *, const char *)> real{nullptr};
    note(rtguard::kFileOpen);
    return rtguard::next("fopen64", real)(inPath, inMode);
}

#define RTGUARD_MODE(flags)                                                                          \
    mode_t mode = 0;                                                                                 \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                     \
        va_list args;                                                                                \
        va_start(args, flags);                                                                       \
        mode = va_arg(args, mode_t);                                                                 \
        va_end(args);                                                                                \
    }

int open(const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("open", real)(inPath, inFlags, mode);
}

int open64(const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("open64", real)(inPath, inFlags, mode);
}

int openat(int inFolder, const char *inPath, int inFlags, ...) {
    static std::atomic<int (*)(int, const char *, int, ...)> real{nullptr};
    RTGUARD_MODE(inFlags)
    note(rtguard::kFileOpen);
    return rtguard::next("openat", real)(inFolder, inPath, inFlags, mode);
}

int openat64(int inFolder, const char *inPath, int inFlags, ...) {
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
    if (void *p = std::malloc(inSize ? inSize : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t inSize) {
    return operator new(inSize);
}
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
    if (void *p = std::aligned_alloc(align, (inSize + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t inSize, std::align_val_t inAlign) {
    return operator new(inSize, inAlign);
}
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
