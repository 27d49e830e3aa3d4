#pragma once
#include <cstdint>
#include <stdexcept>

// Thrown when a format asks for more arguments than the list holds.
class AM_FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The argument list that the variadic formatting and scanning front ends fill and hand to their
// core: a slot holds an int in its low 32 bits, a double, or a pointer. Slots are read in order.
struct AM_VarArgs {
    static constexpr int kMaxArgs = 100;

    std::uint64_t mySlots[kMaxArgs];
    std::int32_t myReadIndex = 0;
    std::int32_t myCount = 0;

    int getNextInt();       // throws AM_FormatError "Error in getNextInt" when none is left
    double getNextDouble(); // "Error in getNextDouble"
    void *getNextPtr();     // "Error in getNextPtr"

    // Collecting stops at kMaxArgs; further arguments are dropped.
    void pushInt(std::int32_t inValue);
    void pushDouble(double inValue);
    void pushPtr(const void *inValue);
};
static_assert(sizeof(AM_VarArgs) == 808, "AM_VarArgs: 100 slots of 64 bits, read index, count");
