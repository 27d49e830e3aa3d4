#pragma once
// The foundation's own printf/scanf family and the small text utilities everything shares.
//
// Format letters (formatting, scanning and the debug log use the same set):
//   %d int, %u unsigned, %x / %X hex, %c low byte of an int, %s narrow text ("NULL" for null),
//   %S const AM_String* (as narrow text, only 1..10000 characters), %f double with 2 decimals,
//   %.Nf double with N decimals (%.f means 2; N is capped at 15), %% one '%'.
//   Any other letter after '%' is written as it is; a '%' at the end writes nothing.
//
// Formatting is always bounded: pass a char array (its size is the capacity) or use the
// snprint... forms with an explicit capacity. Output is truncated and always terminated.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/AM_VarArgs.h"

namespace AM_STD {

namespace detail {
template <class T> inline constexpr bool kUnsupportedArg = false;

template <class T> inline void pushArg(AM_VarArgs &ioArgs, const T &inValue) {
    using D = std::decay_t<T>;
    if constexpr (std::is_floating_point_v<D>) {
        ioArgs.pushDouble(static_cast<double>(inValue));
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        ioArgs.pushInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(inValue)));
    } else if constexpr (std::is_pointer_v<D>) {
        ioArgs.pushPtr(static_cast<const void *>(inValue));
    } else if constexpr (std::is_null_pointer_v<D>) {
        ioArgs.pushPtr(nullptr);
    } else {
        static_assert(kUnsupportedArg<D>, "format arguments are numbers, enums or pointers");
    }
}

template <class T> inline void pushScanTarget(AM_VarArgs &ioArgs, const T &inTarget) {
    using D = std::decay_t<T>;
    static_assert(std::is_pointer_v<D> || std::is_null_pointer_v<D>, "scan targets are pointers");
    ioArgs.pushPtr(static_cast<const void *>(inTarget));
}
} // namespace detail

// Gathers arguments into a list in call order (ints as 32 bits, floats promoted to double).
template <class... Args> inline void collectArgs(AM_VarArgs &outArgs, const Args &...inArgs) {
    outArgs.myReadIndex = 0;
    outArgs.myCount = 0;
    (detail::pushArg(outArgs, inArgs), ...);
}

// For C variadic entry points: walks the format and takes one argument per conversion.
void collectArgsV(AM_VarArgs &outArgs, const char *inFormat, va_list inList);

// ---- Formatting --------------------------------------------------------------------------
// The bounded core. Writes at most inCapacity - 1 characters and a terminator; returns the
// number written. A null target or format logs and returns 0. Truncation is logged and
// reported through outTruncated. Too few arguments throw AM_FormatError.
int snprintf_va(char *outTarget, std::size_t inCapacity, const char *inFormat, const AM_VarArgs &inArgs,
                bool *outTruncated = nullptr);

template <class Target>
inline int sprintf_va(Target &outTarget, const char *inFormat, const AM_VarArgs &inArgs) {
    static_assert(std::is_array_v<Target>, "pass a char array, or use snprintf_va with the capacity");
    return snprintf_va(outTarget, sizeof(Target), inFormat, inArgs);
}

template <class... Args>
inline int snprintv(char *outTarget, std::size_t inCapacity, const char *inFormat, const Args &...inArgs) {
    AM_VarArgs args;
    collectArgs(args, inArgs...);
    return snprintf_va(outTarget, inCapacity, inFormat, args);
}

template <class Target, class... Args>
inline int sprintv(Target &outTarget, const char *inFormat, const Args &...inArgs) {
    static_assert(std::is_array_v<Target>, "pass a char array, or use snprintv with the capacity");
    return snprintv(outTarget, sizeof(Target), inFormat, inArgs...);
}

// Kept for callers that build paths and names; the core still checks its arguments.
template <class Target, class... Args>
inline int sprintvUnchecked(Target &outTarget, const char *inFormat, const Args &...inArgs) {
    return sprintv(outTarget, inFormat, inArgs...);
}

// ---- Number to text: no terminator written, returns the characters written ----------------
// out needs room for max(minDigits, 10) digits and a sign.
int ItoA(char *out, int inValue, int inMinDigits);
int UtoA(char *out, unsigned inValue, int inMinDigits);
int ItoX(char *out, unsigned inValue);      // upper-case hex, 1..8 digits
int ItoXLower(char *out, unsigned inValue); // lower-case hex
// Fixed point with inDecimals (0..15) decimals, ties to an even last digit. out needs 40 bytes.
int FtoA(char *out, double inValue, int inDecimals);

// ---- Text to number: return the characters consumed, store only when that is above 0 -----
int parseInt(const char *inText, int *outValue);
int parseHex(const char *inText, int *outValue);
int parseFloat(const char *inText, float *outValue); // '.' or ',' as decimal separator

// ---- Scanning ---------------------------------------------------------------------------
// Every argument is a pointer to the target of one conversion. Ordinary format characters
// consume one text character each without comparing. Returns the number of conversions
// counted; a conversion that reads no digit still counts but stores nothing, so set targets
// before scanning when you test them afterwards.
// %s is only accepted with a size: "%31s" stores at most 31 characters and a terminator,
// up to the character that follows the conversion in the format. A plain "%s" is refused.
int SScanf_va(const char *inText, const char *inFormat, AM_VarArgs &inTargets);

template <class... Args>
inline int SScanf(const char *inText, const char *inFormat, const Args &...inTargets) {
    AM_VarArgs targets;
    (detail::pushScanTarget(targets, inTargets), ...);
    return SScanf_va(inText, inFormat, targets);
}

// ---- Debug log --------------------------------------------------------------------------
// One printf-style trace entry; never throws, any thread, no lock (see AM_LogSink.h).
void writeDebugLog(const char *inFormat, AM_VarArgs &inArgs) noexcept;

template <class... Args> inline void debugLog(const char *inFormat, const Args &...inArgs) noexcept {
    AM_VarArgs args;
    collectArgs(args, inArgs...);
    writeDebugLog(inFormat, args);
}

// ---- Text utilities on narrow, terminated text (null texts give the neutral result) ------
int Strlen(const char *inText);
int Strcmp(const char *inA, const char *inB); // 0 when equal, 1 otherwise
int find(const char *inNeedle, const char *inHaystack);

// First occurrence of needle in haystack (just past it when inAfter); null when none, and for
// an empty needle or haystack.
inline char *Find(const char *inHaystack, const char *inNeedle, bool inAfter) {
    if (!inHaystack || !inNeedle || !*inHaystack || !*inNeedle)
        return nullptr;
    for (const char *start = inHaystack; *start; ++start) {
        int i = 0;
        while (inNeedle[i] && start[i] == inNeedle[i])
            ++i;
        if (!inNeedle[i])
            return const_cast<char *>(inAfter ? start + i : start);
        if (!start[i])
            return nullptr; // the haystack ended inside a partial match
    }
    return nullptr;
}
char *FindCallable(const char *inHaystack, const char *inNeedle, bool inAfter);

// Copies source lower-casing ASCII capitals; returns the characters copied.
inline int toLower(char *outTarget, const char *inSource) {
    int n = 0;
    for (; inSource[n]; ++n) {
        const char c = inSource[n];
        outTarget[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    outTarget[n] = 0;
    return n;
}

const char *getFileName(const char *inPath);
int matchSubsequence(const char *inText, const char *inPattern);
int replaceChars(char *ioBuffer, const char *inSet, char inReplacement);
int abbreviate(char *out, const char *inText, int inMaxLen); // out holds inMaxLen + 1 bytes
int escape(char *ioBuffer, int inSize);                      // returns the new length
void unescape(char *ioBuffer);
float getNote(const char *inName);
// Copies at most inSize - 1 bytes without ending inside a UTF-8 sequence and terminates; a null
// text copies as empty. Returns the bytes copied.
int copyCut(char *outText, int inSize, const char *inText);

// Splits "a.b.c" into at most 8 segments of at most 31 characters; returns the segment count.
constexpr int kObjectPathSegments = 8;
constexpr int kObjectPathSegmentSize = 32;
int splitObjectPath(char outSegments[kObjectPathSegments][kObjectPathSegmentSize], const char *inPath);

} // namespace AM_STD
