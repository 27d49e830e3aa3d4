// Text to number and the scanner with the system's own format letters.
#include "foundation/AM_STD.h"

#include <limits>

namespace AM_STD {
namespace {
constexpr double kNegativePow10[24] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                       1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                       1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

double negativePow10(int inExponent) {
    if (inExponent < 24)
        return kNegativePow10[inExponent];
    double result = 1.0;
    double base = 0.1;
    for (int e = inExponent; e != 0; e >>= 1) {
        if (e & 1)
            result *= base;
        base *= base;
    }
    return result;
}

int parseUnsigned(const char *inText, unsigned *outValue) {
    unsigned value = 0;
    int n = 0;
    for (; isDigit(inText[n]); ++n)
        value = value * 10u + static_cast<unsigned>(inText[n] - '0');
    if (n > 0)
        *outValue = value;
    return n;
}

const char *skipToTerminator(const char *inText, char inTerminator) {
    while (*inText && *inText != inTerminator)
        ++inText;
    return inText;
}

// "%Ns": copies at most inWidth characters up to the terminator; the rest of the field is passed over.
const char *scanText(const char *inText, char inTerminator, int inWidth, char *outTarget) {
    int n = 0;
    for (; *inText && *inText != inTerminator; ++inText) {
        if (n < inWidth)
            outTarget[n++] = *inText;
    }
    outTarget[n] = 0;
    return inText;
}
// parseFloat's reading: the sign, the integer and fraction digits in one accumulator, and how
// many of them were fraction digits.
struct Decimal {
    double digits = 0.0;
    int fractionDigits = 0;
    double sign = 1.0;
    int length = 0; // characters consumed
};

Decimal readDecimal(const char *inText) {
    Decimal d;
    int n = 0;
    if (inText[0] == '-') {
        d.sign = -1.0;
        n = 1;
    }
    for (; isDigit(inText[n]); ++n)
        d.digits = d.digits * 10.0 + (inText[n] - '0');
    if (inText[n] == '.' || inText[n] == ',') {
        ++n;
        int firstNonZero = n;
        while (inText[firstNonZero] == '0')
            ++firstNonZero;
        if (inText[firstNonZero] >= '1' && inText[firstNonZero] <= '9') {
            for (; isDigit(inText[n]); ++n, ++d.fractionDigits)
                d.digits = d.digits * 10.0 + (inText[n] - '0');
        } else {
            n = firstNonZero; // trailing zeros are read but change nothing
        }
    }
    d.length = n;
    return d;
}

// Whether parseFloat's reading took a digit, not only a sign or a separator.
bool anyDigitIn(const char *inText, int inLength) {
    for (int i = 0; i < inLength; ++i)
        if (isDigit(inText[i]))
            return true;
    return false;
}

// Whether the text starts with the lower-case word, in either case.
bool startsWithWord(const char *inText, const char *inWord) {
    for (; *inWord; ++inText, ++inWord)
        if ((*inText | 0x20) != *inWord)
            return false;
    return true;
}

// "e" or "E", an optional sign and at least one digit; 0 characters when there is none. Large
// exponents are held at a size that already overflows or underflows any float.
int readExponent(const char *inText, int *outExponent) {
    if (*inText != 'e' && *inText != 'E')
        return 0;
    int n = 1;
    const bool negative = inText[n] == '-';
    if (inText[n] == '-' || inText[n] == '+')
        ++n;
    if (!isDigit(inText[n]))
        return 0;
    int exponent = 0;
    for (; isDigit(inText[n]); ++n)
        exponent = exponent < 10000 ? exponent * 10 + (inText[n] - '0') : exponent;
    *outExponent = negative ? -exponent : exponent;
    return n;
}

double pow10Of(int inExponent) {
    if (inExponent <= 0)
        return negativePow10(-inExponent);
    double result = 1.0;
    double base = 10.0;
    for (int e = inExponent; e != 0; e >>= 1) {
        if (e & 1)
            result *= base;
        base *= base;
    }
    return result;
}

// "%f": parseFloat's numbers, and the other forms numbers are written in, so that what the
// formatter writes reads back: "inf" and "nan" with an optional '-' (any case), and an exponent
// after the digits ("1e9", "2.5E-3"), as C's printf writes large and small values.
int scanFloat(const char *inText, float *outValue) {
    const int sign = inText[0] == '-' ? 1 : 0;
    if (startsWithWord(inText + sign, "inf") || startsWithWord(inText + sign, "nan")) {
        const bool infinite = (inText[sign] | 0x20) == 'i';
        const float magnitude = infinite ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        *outValue = sign ? -magnitude : magnitude;
        return sign + 3;
    }
    const Decimal d = readDecimal(inText);
    int exponent = 0;
    const int exponentLength = anyDigitIn(inText, d.length) ? readExponent(inText + d.length, &exponent) : 0;
    if (exponentLength == 0)
        return parseFloat(inText, outValue);
    const double scaled = d.digits == 0.0 ? 0.0 : d.digits * pow10Of(exponent - d.fractionDigits);
    *outValue = static_cast<float>(scaled * d.sign);
    return d.length + exponentLength;
}
} // namespace

int parseInt(const char *inText, int *outValue) {
    if (!inText)
        return 0;
    int n = 0;
    const bool negative = (inText[0] == '-');
    if (negative)
        n = 1;
    std::uint32_t value = 0;
    for (; isDigit(inText[n]); ++n)
        value = value * 10u + static_cast<std::uint32_t>(inText[n] - '0');
    if (n > 0 && outValue)
        *outValue = static_cast<std::int32_t>(negative ? 0u - value : value);
    return n;
}

int parseHex(const char *inText, int *outValue) {
    if (!inText)
        return 0;
    std::uint32_t value = 0;
    int n = 0;
    for (;; ++n) {
        const char c = inText[n];
        std::uint32_t digit;
        if (isDigit(c))
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    if (n > 0 && outValue)
        *outValue = static_cast<std::int32_t>(value);
    return n;
}

int parseFloat(const char *inText, float *outValue) {
    if (!inText)
        return 0;
    const Decimal d = readDecimal(inText);
    if (d.length > 0 && outValue)
        *outValue = static_cast<float>(d.digits * negativePow10(d.fractionDigits) * d.sign);
    return d.length;
}

int SScanf_va(const char *inText, const char *inFormat, AM_VarArgs &inTargets) {
    if (!inText || !inFormat)
        return 0;
    const char *f = inFormat;
    const char *t = inText;
    while (isBlank(*f))
        ++f;
    while (isBlank(*t))
        ++t;
    int count = 0;
    while (*f && *t) {
        if (*f != '%') {
            ++f; // ordinary format characters are not compared
            ++t;
            continue;
        }
        ++f;
        int width = -1;
        for (; isDigit(*f); ++f) {
            if (width < 0)
                width = 0;
            if (width < 100000)
                width = width * 10 + (*f - '0');
        }
        const char letter = *f;
        if (!letter)
            break;
        ++f;
        const char terminator = *f;
        if (letter != 'd' && letter != 'u' && letter != 'x' && letter != 'X' && letter != 'f' &&
            letter != 'c' && letter != 's' && letter != 'S') {
            ++t; // any other letter reads like an ordinary character
            continue;
        }
        void *target = inTargets.getNextPtr();
        if (!target)
            continue;
        while (isBlank(*t))
            ++t;
        switch (letter) {
        case 'd':
            t += parseInt(t, static_cast<int *>(target));
            ++count;
            break;
        case 'u':
            t += parseUnsigned(t, static_cast<unsigned *>(target));
            ++count;
            break;
        case 'x':
        case 'X':
            t += parseHex(t, static_cast<int *>(target));
            ++count;
            break;
        case 'f':
            t += scanFloat(t, static_cast<float *>(target));
            ++count;
            break;
        case 'c':
            *static_cast<char *>(target) = *t;
            ++count;
            break;
        case 's':
            if (width < 0) {
                debugLog("percent-s without a size not supported in SScanf!");
                t = skipToTerminator(t, terminator);
            } else {
                t = scanText(t, terminator, width, static_cast<char *>(target));
                ++count;
            }
            break;
        default: // 'S'
            debugLog("percent-S not supported in SScanf!");
            t = skipToTerminator(t, terminator);
            break;
        }
        if (!*t)
            break;
    }
    return count;
}
} // namespace AM_STD
