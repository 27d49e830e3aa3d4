/*
 * Appends arguments to a fixed array at one cursor and reads them back from the front with
 * another. Slots carry no type tag, so reads must ask for the types in the order they were pushed.
 */
#include "foundation/AM_VarArgs.h"

#include <cstring>

int AM_VarArgs::getNextInt() {
    if (myReadIndex < 0 || myReadIndex >= myCount)
        throw AM_FormatError("Error in getNextInt");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mySlots[myReadIndex++]));
}

double AM_VarArgs::getNextDouble() {
    if (myReadIndex < 0 || myReadIndex >= myCount)
        throw AM_FormatError("Error in getNextDouble");
    double value;
    std::memcpy(&value, &mySlots[myReadIndex++], sizeof value);
    return value;
}

void *AM_VarArgs::getNextPtr() {
    if (myReadIndex < 0 || myReadIndex >= myCount)
        throw AM_FormatError("Error in getNextPtr");
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(mySlots[myReadIndex++]));
}

// Widening through uint32_t leaves the high half zero: -1 is stored as 0x00000000FFFFFFFF, and
// getNextInt turns its low half back into -1.
void AM_VarArgs::pushInt(std::int32_t inValue) {
    if (myCount >= 0 && myCount < kMaxArgs)
        mySlots[myCount++] = static_cast<std::uint32_t>(inValue);
}

void AM_VarArgs::pushDouble(double inValue) {
    if (myCount >= 0 && myCount < kMaxArgs)
        std::memcpy(&mySlots[myCount++], &inValue, sizeof inValue);
}

void AM_VarArgs::pushPtr(const void *inValue) {
    if (myCount >= 0 && myCount < kMaxArgs)
        mySlots[myCount++] = reinterpret_cast<std::uintptr_t>(inValue);
}
