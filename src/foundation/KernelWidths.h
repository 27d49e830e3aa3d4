// The compiled copies of every kernel built wider than the baseline, as one table: each kernel holds
// one row (a global in its own file) naming it and the width its wider copy is built for (AVX2, or
// AVX-512 for the pair forms); the other copy is the baseline one. The process's vector width
// (AM_SimdWidth.h: the processor's, capped by KESTREL_SIMD) is applied to every row in one place,
// once, on the set-up thread (the first module made), and logged as one table. The audio thread
// reads a row's copy with one relaxed load; tests switch a row, or every row, to compare the copies.

#pragma once

#include <atomic>

#include "foundation/AM_SimdWidth.h"

class KernelWidths {
  public:
    // A kernel's row, registered for its lifetime. inOnSwitch, where given, runs after a switch by
    // use() or useAll(), for a kernel whose callers keep what they were handed.
    KernelWidths(const char *inName, SimdWidth inWideCopy, void (*inOnSwitch)() = nullptr);
    ~KernelWidths();
    KernelWidths(const KernelWidths &) = delete;
    KernelWidths &operator=(const KernelWidths &) = delete;

    // Whether the wider copy runs.
    bool wide() const { return myWide.load(std::memory_order_relaxed); }
    // The width of the copy that runs: SSE2 for the baseline one.
    SimdWidth width() const { return wide() ? myWideCopy : SimdWidth::kSse2; }
    // The copy for the widest width within inWidth and the process's width (set-up thread). False
    // where the process's width kept a narrower copy than inWidth alone would take.
    bool use(SimdWidth inWidth);

    // The first call sets every row to its widest copy within the process's width and logs the
    // table; later calls do nothing (use() and useAll() make it first, so a choice set there holds).
    static void chooseOnce();
    // Every row as use(inWidth) would set it.
    static void useAll(SimdWidth inWidth);
    // Whether the process's width runs copies built for inWidth.
    static bool runs(SimdWidth inWidth);
    // The table as it stands: the process's width, then a line a row with the copy it runs.
    static void logTable();

  private:
    void set(bool inWide);

    const char *myName;
    SimdWidth myWideCopy;
    void (*myOnSwitch)();
    std::atomic<bool> myWide{false};
    KernelWidths *myNext = nullptr;
};
