/*
 * Keeps kernel rows in an intrusive linked list and sets each row's flag from the process's vector
 * width. Constructors push rows at the head; the one-time choice walks the list, and rows made
 * after it set themselves. The list and theChosen have no lock, so they belong to one thread,
 * while the flag is atomic for readers elsewhere.
 */
#include "foundation/KernelWidths.h"

#include <mutex>

#include "foundation/AM_STD.h"

namespace {

// The rows alive, newest first; all set-up thread. Constant-initialised, so a kernel's global may
// register before this file's own dynamic set-up runs.
KernelWidths *theFirstRow = nullptr;
bool theChosen = false;
std::once_flag theChoice;

bool within(SimdWidth inCopy, SimdWidth inWidth) {
    return inCopy <= inWidth && inCopy <= processSimdWidth();
}

} // namespace

KernelWidths::KernelWidths(const char *inName, SimdWidth inWideCopy, void (*inOnSwitch)())
    : myName(inName), myWideCopy(inWideCopy), myOnSwitch(inOnSwitch), myNext(theFirstRow) {
    theFirstRow = this;
    if (theChosen) // a row made after the choice follows it at once
        set(within(myWideCopy, processSimdWidth()));
}

KernelWidths::~KernelWidths() {
    for (KernelWidths **at = &theFirstRow; *at; at = &(*at)->myNext)
        if (*at == this) {
            *at = myNext;
            break;
        }
}

void KernelWidths::set(bool inWide) {
    myWide.store(inWide, std::memory_order_relaxed);
}

void KernelWidths::chooseOnce() {
    std::call_once(theChoice, [] {
        const SimdWidth width = processSimdWidth();
        // Calls set(), not use(): use() enters chooseOnce() again, which would deadlock on the
        // once flag still held here. So no switch callback runs for this first choice.
        for (KernelWidths *row = theFirstRow; row; row = row->myNext)
            row->set(within(row->myWideCopy, width));
        theChosen = true;
        logTable();
    });
}

void KernelWidths::logTable() {
    AM_STD::debugLog("Kernel copies at the process's width, %s:", simdWidthName(processSimdWidth()));
    for (const KernelWidths *row = theFirstRow; row; row = row->myNext)
        AM_STD::debugLog("  %s: the %s copy (built for SSE2 and %s)", row->myName,
                         simdWidthName(row->width()), simdWidthName(row->myWideCopy));
}

bool KernelWidths::use(SimdWidth inWidth) {
    chooseOnce();
    set(within(myWideCopy, inWidth));
    if (myOnSwitch)
        myOnSwitch();
    // On an AVX2 process, use(kAvx512) on an AVX-512 row leaves the baseline copy: wide() is
    // false, the comparison is true, and the result is false.
    return wide() == (myWideCopy <= inWidth);
}

void KernelWidths::useAll(SimdWidth inWidth) {
    chooseOnce();
    for (KernelWidths *row = theFirstRow; row; row = row->myNext)
        row->use(inWidth);
}

bool KernelWidths::runs(SimdWidth inWidth) {
    return inWidth <= processSimdWidth();
}
