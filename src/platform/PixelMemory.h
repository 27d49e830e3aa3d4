#pragma once
// Zero-filled memory for the large pixel stores of the editor (drawing surfaces, window stores).
// A scaled editor's surface is tens of megabytes that are all written at once when it opens: on
// Linux such a store asks for huge pages, so the first touch costs a few page faults instead of
// thousands. Small stores, and sanitizer builds (which watch heap blocks only), use the heap.

#include <cstddef>
#include <cstdint>

namespace AM_Platform {

class PixelMemory {
  public:
    PixelMemory() = default;
    // inBytes zero bytes; empty when the memory cannot be had.
    explicit PixelMemory(size_t inBytes);
    ~PixelMemory();
    PixelMemory(PixelMemory &&ioOther) noexcept;
    PixelMemory &operator=(PixelMemory &&ioOther) noexcept;
    PixelMemory(const PixelMemory &) = delete;
    PixelMemory &operator=(const PixelMemory &) = delete;

    uint8_t *get() const { return myBytes; }
    size_t size() const { return mySize; }
    explicit operator bool() const { return myBytes != nullptr; }

  private:
    void release();

    uint8_t *myBytes = nullptr;
    size_t mySize = 0;
    void *myMapping = nullptr; // the whole mapping when mapped (null: heap)
    size_t myMappingSize = 0;
};

} // namespace AM_Platform
