// Formatting with the system's own format letters, and the number-to-text conversions.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "AM_Files/AM_String.h"
#include "foundation/AM_FormatCore.h"
#include "foundation/AM_STD.h"

namespace AM_STD {
namespace {
// Together with the 20 digits of the largest 64-bit value this bounds a number's text: sign, 20
// digits, '.' and 15 decimals make 37 characters, which fit the 48-byte buffers used below.
// Raising it means checking those sizes again.
constexpr int kMaxDecimals = 15;
// Indexed by the number of decimals taken in one step, so 7 is the largest group FtoA may use.
constexpr double kPow10[8] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0, 10000000.0};

// Collects the digits from the lowest up and then copies them out backwards, with '0' padding
// first: 42 with a minimum of 5 gives "00042". No terminator is written; callers rely on the
// returned count.
int writeUnsigned64(char *out, std::uint64_t inValue, int inMinDigits) {
    char reversed[24];
    int n = 0;
    // The test comes after the body so that zero still yields one digit.
    do {
        reversed[n++] = static_cast<char>('0' + inValue % 10);
        inValue /= 10;
    } while (inValue != 0);
    int written = 0;
    for (int pad = n; pad < inMinDigits; ++pad)
        out[written++] = '0';
    while (n > 0)
        out[written++] = reversed[--n];
    return written;
}

int writeHex(char *out, unsigned inValue, const char *inDigits) {
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = inDigits[inValue & 0xF];
        inValue >>= 4;
    } while (inValue != 0);
    int written = 0;
    while (n > 0)
        out[written++] = reversed[--n];
    return written;
}

int copyText(char *out, const char *inText) {
    int n = 0;
    for (; inText[n]; ++n)
        out[n] = inText[n];
    return n;
}

// Adds one to the last digit of the scratch text, carrying left over '9's and the '.'.
void roundUpLastDigit(char *ioScratch, int inLength) {
    // Walks from the right until a digit can take the carry: "09.99" becomes "10.00". The leading
    // '0' that FtoA places in front gives the carry somewhere to stop.
    for (int i = inLength - 1; i >= 0; --i) {
        if (ioScratch[i] == '.')
            continue;
        if (ioScratch[i] == '9') {
            ioScratch[i] = '0';
            continue;
        }
        ++ioScratch[i];
        return;
    }
}

constexpr int kMaxStringArgument = 10000;

// "%S": an AM_String as narrow text, through one temporary copy; empty, missing or very long
// strings write nothing.
void putStringArgument(AM_FormatOutput &out, const void *inString) {
    const auto *string = static_cast<const AM_String *>(inString);
    if (!string || !string->chars())
        return;
    const int length = string->length();
    if (length < 1 || length > kMaxStringArgument)
        return;
    const int size = length * 3; // a UTF-16 unit never needs more than three UTF-8 bytes
    std::unique_ptr<char[]> narrow(new char[static_cast<std::size_t>(size) + 1]);
    string->copyToBuffer(narrow.get(), size, 0);
    // Characters that come from an argument are put with false, those from the format text with
    // true, so an output can tell them apart.
    for (const char *p = narrow.get(); *p; ++p)
        out.put(*p, false);
}

// After "%.": reads the precision and, when an 'f' follows, formats one double.
const char *formatPrecision(AM_FormatOutput &out, const char *inFormat, AM_VarArgs &ioArgs) {
    const char *p = inFormat;
    const bool negative = (*p == '-');
    if (negative)
        ++p;
    bool anyDigit = false;
    int decimals = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        anyDigit = true;
        // Stops growing once it reaches four digits, so a long run of digits cannot overflow the
        // int; the remaining digits are still consumed.
        if (decimals < 1000)
            decimals = decimals * 10 + (*p - '0');
    }
    // "%.f" without digits means two decimals, the same as a plain "%f".
    if (!negative && !anyDigit)
        decimals = 2;
    if (negative)
        decimals = -decimals;
    // A mismatch takes no argument, and collectArgsV must decide the same way or later arguments
    // shift. "%.-2f" is refused here, while "%.-0f" passes because negating 0 leaves 0.
    if (*p != 'f' || decimals < 0) {
        std::fputs("format mismatch error\n", stdout);
        if (!*p)
            return p;
        out.put(*p, true); // the character after the digits is ordinary text
        return p + 1;
    }
    char number[48];
    out.putText(number, FtoA(number, ioArgs.getNextDouble(), decimals));
    return p + 1;
}

// Keeps one byte free for the terminator, so myLength stays below a non-zero capacity and
// terminate() writes inside the target. Characters that no longer fit are dropped and only
// remembered as truncation.
class BufferOutput : public AM_FormatOutput {
  public:
    BufferOutput(char *inTarget, std::size_t inCapacity) : myTarget(inTarget), myCapacity(inCapacity) {}
    void put(char inChar, bool) override {
        // Adding on the left rather than subtracting from the capacity keeps a capacity of 0 from
        // wrapping around to a huge unsigned value.
        if (myLength + 1 < myCapacity)
            myTarget[myLength++] = inChar;
        else
            myTruncated = true;
    }
    void terminate() {
        if (myCapacity > 0)
            myTarget[myLength] = 0;
    }
    int length() const { return static_cast<int>(myLength); }
    bool truncated() const { return myTruncated; }

  private:
    char *myTarget;
    std::size_t myCapacity;
    std::size_t myLength = 0;
    bool myTruncated = false;
};
} // namespace

// The minimum applies to the digits and not to the sign: -5 with a minimum of 3 gives "-005". The
// text is not terminated.
int ItoA(char *out, int inValue, int inMinDigits) {
    int n = 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(inValue);
    if (inValue < 0) {
        out[n++] = '-';
        magnitude = 0u - magnitude; // also right for the most negative int
    }
    return n + writeUnsigned64(out + n, magnitude, inMinDigits);
}

int UtoA(char *out, unsigned inValue, int inMinDigits) {
    return writeUnsigned64(out, inValue, inMinDigits);
}

int ItoX(char *out, unsigned inValue) {
    return writeHex(out, inValue, "0123456789ABCDEF");
}

int ItoXLower(char *out, unsigned inValue) {
    return writeHex(out, inValue, "0123456789abcdef");
}

// Splits the value into an integer part and a remainder, writes both into scratch, rounds there as
// text and copies the result without its guard zero. Returns the length and writes no terminator.
int FtoA(char *out, double inValue, int inDecimals) {
    if (std::isnan(inValue))
        return copyText(out, "nan");
    int n = 0;
    // NaN has already returned, so this catches negative values only; -0.0 compares equal to 0 and
    // gets no sign. The sign is set before rounding, so -0.001 with two decimals reads "-0.00".
    if (!(inValue >= 0)) {
        out[n++] = '-';
        inValue = -inValue;
    }
    if (std::isinf(inValue))
        return n + copyText(out + n, "inf");
    const int decimals = inDecimals < 0 ? 0 : (inDecimals > kMaxDecimals ? kMaxDecimals : inDecimals);

    // Below 2^31 this is the 32-bit truncation; larger values keep their 64-bit integer part.
    std::uint64_t integerPart = UINT64_MAX;
    double remainder = 0.0;
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such values keep
    // the preset maximum and a zero remainder.
    if (inValue < 18446744073709551616.0) {
        integerPart = static_cast<std::uint64_t>(inValue);
        remainder = inValue - static_cast<double>(integerPart);
    }
    char scratch[64];
    int length = 0;
    scratch[length++] = '0'; // guard for a carry out of the first digit
    length += writeUnsigned64(scratch + length, integerPart, 1);
    // With no decimals the fraction is dropped without rounding: 2.9 gives "2".
    if (decimals > 0) {
        scratch[length++] = '.';
        int lastDigit = 0;
        // Moves up to seven decimals at a time into the integer range; ten decimals take a group
        // of 7 and one of 3. Padding to the group size keeps inner zeros, so 0.05 with two
        // decimals writes "05" and not "5".
        for (int left = decimals; left > 0;) {
            const int group = left < 7 ? left : 7;
            remainder *= kPow10[group];
            const auto digits = static_cast<std::uint64_t>(remainder);
            remainder -= static_cast<double>(digits);
            length += writeUnsigned64(scratch + length, digits, group);
            lastDigit = scratch[length - 1] - '0';
            left -= group;
        }
        // What is left is the fraction of the last digit's place. An exact half goes to the even
        // digit: with three decimals 0.1875 becomes 0.188, but 0.0625 becomes 0.062.
        if (remainder > 0.5 || (remainder == 0.5 && (lastDigit & 1)))
            roundUpLastDigit(scratch, length);
    }
    int start = 0;
    // Drops the guard zero unless a carry used it, and keeps one digit before the '.': "00.50"
    // becomes "0.50".
    while (start + 1 < length && scratch[start] == '0' && scratch[start + 1] != '.')
        ++start;
    for (int i = start; i < length; ++i)
        out[n++] = scratch[i];
    return n;
}

namespace detail {
// Takes one argument per conversion, in order. collectArgsV walks the same format to fill the
// list, so a letter added or changed here needs the same change there.
void formatInto(AM_FormatOutput &out, const char *inFormat, AM_VarArgs &ioArgs) {
    char number[48];
    const char *f = inFormat;
    while (*f) {
        const char c = *f++;
        if (c != '%') {
            out.put(c, true);
            continue;
        }
        const char letter = *f;
        if (!letter)
            break; // a '%' at the end writes nothing
        ++f;
        switch (letter) {
        case 'd':
            out.putText(number, ItoA(number, ioArgs.getNextInt(), 0));
            break;
        case 'u':
            // Unsigned and hexadecimal values travel in the int slots, and the cast restores their
            // bit pattern.
            out.putText(number, UtoA(number, static_cast<unsigned>(ioArgs.getNextInt()), 0));
            break;
        case 'x':
            out.putText(number, ItoXLower(number, static_cast<unsigned>(ioArgs.getNextInt())));
            break;
        case 'X':
            out.putText(number, ItoX(number, static_cast<unsigned>(ioArgs.getNextInt())));
            break;
        case 'c':
            out.put(static_cast<char>(ioArgs.getNextInt() & 0xFF), false);
            break;
        case 's': {
            const auto *text = static_cast<const char *>(ioArgs.getNextPtr());
            if (!text)
                text = "NULL";
            while (*text)
                out.put(*text++, false);
            break;
        }
        case 'S':
            putStringArgument(out, ioArgs.getNextPtr());
            break;
        case 'f':
            out.putText(number, FtoA(number, ioArgs.getNextDouble(), 2));
            break;
        case '.':
            f = formatPrecision(out, f, ioArgs);
            break;
        default:
            out.put(letter, true); // "%%" and unknown letters: the letter itself
            break;
        }
    }
}
} // namespace detail

// Returns the number of characters stored, not the length the full text would have had as C's
// snprintf does; a cut shows only through outTruncated and the log.
int snprintf_va(char *outTarget, std::size_t inCapacity, const char *inFormat, const AM_VarArgs &inArgs,
                bool *outTruncated) {
    if (outTruncated)
        *outTruncated = false;
    if (!outTarget) {
        debugLog("AM_STD::sprintv target NULL");
        return 0;
    }
    if (!inFormat) {
        debugLog("AM_STD::sprintv format NULL");
        return 0;
    }
    // Reading advances the list's index, so a copy is read and the caller's arguments stay
    // reusable.
    AM_VarArgs args = inArgs;
    BufferOutput out(outTarget, inCapacity);
    try {
        detail::formatInto(out, inFormat, args);
    } catch (...) {
        // An exception on the way, such as a failed allocation for "%S", still leaves terminated
        // text in the target.
        out.terminate();
        throw;
    }
    out.terminate();
    if (out.truncated()) {
        if (outTruncated)
            *outTruncated = true;
        debugLog("AM_STD::sprintv output truncated to %d characters", out.length());
    }
    return out.length();
}

// Walks the format the way formatInto does and stores each argument with the type its letter
// implies, since a va_list cannot tell types itself. Stops when the list holds kMaxArgs entries.
void collectArgsV(AM_VarArgs &outArgs, const char *inFormat, va_list inList) {
    outArgs.myReadIndex = 0;
    outArgs.myCount = 0;
    if (!inFormat)
        return;
    va_list list;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(list, inList);
    for (const char *f = inFormat; *f && outArgs.myCount < AM_VarArgs::kMaxArgs; ++f) {
        if (*f != '%' || !f[1])
            continue;
        ++f;
        switch (*f) {
        case 'd':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            // Variadic calls promote char to int and float to double, so those are the types to
            // read here.
            outArgs.pushInt(va_arg(list, int));
            break;
        case 's':
        case 'S':
            outArgs.pushPtr(va_arg(list, const void *));
            break;
        case 'f':
            outArgs.pushDouble(va_arg(list, double));
            break;
        case '.': {
            const char *p = f + 1;
            const bool negative = (*p == '-');
            if (negative)
                ++p;
            bool nonZero = false;
            for (; *p >= '0' && *p <= '9'; ++p)
                nonZero = nonZero || *p != '0';
            // Mirrors the test in formatPrecision: only a negative, non-zero precision or a letter
            // other than 'f' leaves the argument untouched.
            if (*p == 'f' && !(negative && nonZero))
                outArgs.pushDouble(va_arg(list, double));
            if (!*p)
                --p; // let the loop stop at the terminator
            f = p;   // a mismatched character is plain text: skip it like the formatter
            break;
        }
        default:
            break;
        }
    }
    va_end(list);
}
} // namespace AM_STD
