#pragma once
// Delay memory of the reverbs. Allocated only on set-up threads (initialisation, the audio manager's
// reset on resume and rate changes), never on the audio thread. Tests swap the allocator to see
// what a module does without memory.

#include <cstddef>

namespace ReverbMemory {

// Returns malloc-compatible memory of the given size, or null.
using AllocateFn = void *(*)(std::size_t inBytes);

// A zero-filled block of inFloats floats, or null when the allocator fails.
float *allocate(std::size_t inFloats);
void release(float *inBlock);

// Installs an allocator (null: the standard one) and returns the one before.
AllocateFn setAllocateHook(AllocateFn inHook);

} // namespace ReverbMemory
