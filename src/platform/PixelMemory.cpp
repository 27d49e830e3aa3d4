/*
 * Gets a zero-filled block from an anonymous mapping or from the heap and gives it back the
 * matching way. The constructor chooses by size, and myMapping records the choice: non-null means
 * myBytes points inside a mapping, null means it came from calloc. The destructor and move
 * assignment both free through release, and moves pass on all four fields together, so a block has
 * one owner.
 */
#include "platform/PixelMemory.h"

#include <cstdlib>
#include <utility>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define KESTREL_PIXELS_MAPPED 1
#endif

namespace AM_Platform {

namespace {
#ifdef KESTREL_PIXELS_MAPPED
constexpr size_t kHugePage = size_t(2) << 20;
// Below this the heap is as quick and wastes nothing.
constexpr size_t kMappedFrom = size_t(1) << 20;
#endif
} // namespace

PixelMemory::PixelMemory(size_t inBytes) {
    if (inBytes == 0)
        return;
#ifdef KESTREL_PIXELS_MAPPED
    if (inBytes >= kMappedFrom) {
        // Whole huge pages, and one of slack so the store starts on a huge-page boundary.
        const size_t pages = (inBytes + kHugePage - 1) & ~(kHugePage - 1);
        // mmap promises ordinary page alignment only, so rounding the start up may skip almost 2
        // MiB; the extra huge page keeps the store inside the mapping. A 3 MiB request gives pages
        // = 4 MiB and length = 6 MiB.
        const size_t length = pages + kHugePage;
        void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            const uintptr_t start = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
            myBytes = reinterpret_cast<uint8_t *>(start);
            mySize = inBytes;
            myMapping = mapping;
            myMappingSize = length;
            // Only advice: without huge pages the store works the same, just slower to touch.
            madvise(myBytes, pages, MADV_HUGEPAGE);
            return;
        }
    }
#endif
    // Also reached when mmap fails. If calloc fails too, the fields keep their null and zero
    // defaults and the object tests false.
    if (void *bytes = std::calloc(inBytes, 1)) {
        myBytes = static_cast<uint8_t *>(bytes);
        mySize = inBytes;
    }
}

PixelMemory::~PixelMemory() {
    release();
}

PixelMemory::PixelMemory(PixelMemory &&ioOther) noexcept
    : myBytes(std::exchange(ioOther.myBytes, nullptr)), mySize(std::exchange(ioOther.mySize, 0)),
      myMapping(std::exchange(ioOther.myMapping, nullptr)), myMappingSize(std::exchange(ioOther.myMappingSize, 0)) {}

PixelMemory &PixelMemory::operator=(PixelMemory &&ioOther) noexcept {
    if (this != &ioOther) {
        release();
        myBytes = std::exchange(ioOther.myBytes, nullptr);
        mySize = std::exchange(ioOther.mySize, 0);
        myMapping = std::exchange(ioOther.myMapping, nullptr);
        myMappingSize = std::exchange(ioOther.myMappingSize, 0);
    }
    return *this;
}

void PixelMemory::release() {
#ifdef KESTREL_PIXELS_MAPPED
    // munmap needs the address and length mmap worked with, not the rounded-up myBytes.
    if (myMapping)
        munmap(myMapping, myMappingSize);
    else
#endif
        std::free(myBytes);
    myBytes = nullptr;
    mySize = 0;
    myMapping = nullptr;
    myMappingSize = 0;
}

} // namespace AM_Platform

#undef KESTREL_PIXELS_MAPPED
