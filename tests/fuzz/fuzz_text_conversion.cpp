// Arbitrary bytes as narrow text: decoding never fails, re-encoding gives well-formed UTF-8 that
// decodes to the same units, the buffer forms agree with the string forms, and a path built from
// the text walks its segments without leaving it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AM_Files/AM_FilePath.h"
#include "platform/TextConversion.h"

namespace {
void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    const std::string bytes(reinterpret_cast<const char *>(inData), inSize);
    const std::u16string units = AM_Platform::utf8ToUtf16(bytes);
    const std::string encoded = AM_Platform::utf16ToUtf8(units);
    check(AM_Platform::utf8ToUtf16(encoded) == units);

    const int needed = AM_Platform::narrowToWide(bytes.data(), int(bytes.size()), nullptr, 0);
    check(needed == int(units.size()));
    std::vector<char16_t> wide(units.size() + 1);
    check(AM_Platform::narrowToWide(bytes.data(), int(bytes.size()), wide.data(), int(wide.size())) ==
          needed);

    const int full = AM_Platform::wideToNarrow(units.data(), int(units.size()), nullptr, 0);
    check(full == int(encoded.size()));

    // A buffer one byte too small holds whole characters only: a prefix of the full encoding
    // that ends on a character boundary, at most three bytes short, and nothing after it.
    if (full > 1) {
        const int capacity = full - 1;
        std::vector<char> narrow(size_t(capacity), '\0');
        check(AM_Platform::wideToNarrow(units.data(), int(units.size()), narrow.data(), capacity) == 0);
        int k = 0;
        while (k < capacity && narrow[size_t(k)] == encoded[size_t(k)])
            ++k;
        while (k > 0 && (static_cast<unsigned char>(encoded[size_t(k)]) & 0xC0) == 0x80)
            --k; // a trailing NUL byte may match by chance; step back to the boundary
        for (int i = k; i < capacity; ++i)
            check(narrow[size_t(i)] == 0);
        check(capacity - k <= 3);
    }

    const std::string text(bytes.c_str()); // up to the first NUL, as the constructor reads it
    AM_FilePath path(text.c_str());
    int segments = 0;
    for (AM_FilePath::iterator it = path.begin(); it != path.end() && segments <= int(text.size()); ++it)
        ++segments;
    check(segments == path.getNumSegments());
    check(path.parent_path().getNumSegments() == (segments > 0 ? segments - 1 : 0));
    return 0;
}
