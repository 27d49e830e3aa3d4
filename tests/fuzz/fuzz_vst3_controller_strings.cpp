// The VST 3 controller's texts: every parameter an edition's controller lists is shown at a value
// from the input (getParamStringByValue) and read back, and the input's own text is typed into every
// parameter (getParamValueByString), as UTF-16 units or as UTF-8 a host widened; the input's units
// also go through the kit's cut into 128-unit strings. A shown text is a short ASCII number that
// reads back to a value within 0..1 and shows the same number again; a typed text is taken only when
// it holds a digit, and gives a value within 0..1. The published titles, unit and program names are
// terminated, well-formed UTF-16.
//
// Input: byte 0 the edition; byte 1 flags (1: the text is UTF-8, 2: values are raw doubles, not
// 16-bit fractions); bytes 2-3 the text's byte count (little endian), the text; the rest are the
// values, taken in turn (from the start again when they run out) for one parameter after another.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempFolder.h"

#include "AM_VST3/AM_VST3_ControllerEditions.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "platform/ModulePath.h"
#include "platform/TextConversion.h"

namespace {

using namespace vst3;

class QuietSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
void quietConsole(std::string_view, void *) {}

void failWith(const char *inWhat) {
    std::fprintf(stderr, "%s\n", inWhat);
    std::abort();
}

constexpr size_t kUnits = 128; // a String128

bool isHigh(char16 inUnit) {
    return inUnit >= 0xD800 && inUnit <= 0xDBFF;
}
bool isLow(char16 inUnit) {
    return inUnit >= 0xDC00 && inUnit <= 0xDFFF;
}

// Units before the terminator, which must come within inCapacity units; no surrogate alone.
size_t checkedLength(const char16 *inText, size_t inCapacity, const char *inWhat) {
    size_t length = 0;
    while (length < inCapacity && inText[length] != 0)
        ++length;
    if (length == inCapacity)
        failWith(inWhat);
    for (size_t i = 0; i < length; ++i) {
        if (isHigh(inText[i]) && !(i + 1 < length && isLow(inText[i + 1])))
            failWith(inWhat);
        if (isLow(inText[i]) && !(i > 0 && isHigh(inText[i - 1])))
            failWith(inWhat);
    }
    return length;
}

// Every controller of an edition, made once: publishing takes far longer than one run.
struct Edition {
    ~Edition() {
        if (controller) {
            controller->terminate();
            controller->release();
        }
    }
    IEditController *controller = nullptr;
    std::vector<ParamID> ids;
};

IEditController *makeEditionController(int inEdition) {
    switch (inEdition) {
    case 1:
        return static_cast<IEditController *>(AM_VST3_ControllerQXT3::create());
    case 2:
        return static_cast<IEditController *>(AM_VST3_ControllervrQ0::create());
    case 3:
        return static_cast<IEditController *>(AM_VST3_ControllerQXF2::create());
    default:
        return static_cast<IEditController *>(AM_VST3_ControllerQXT2::create());
    }
}

// What the controller publishes is fixed per edition: its texts are looked at once.
void checkPublishedTexts(AM_VST3_Controller &inController) {
    for (int32_t i = 0; i < inController.getParameterCount(); ++i) {
        ParameterInfo info{};
        if (inController.getParameterInfo(i, info) != Result::kOk)
            failWith("a listed parameter has no info");
        checkedLength(info.title, kUnits, "a title is not a terminated UTF-16 text");
        checkedLength(info.shortTitle, kUnits, "a short title is not a terminated UTF-16 text");
        checkedLength(info.units, kUnits, "a units text is not a terminated UTF-16 text");
    }
    for (int32_t u = 0; u < inController.getUnitCount(); ++u) {
        UnitInfo unit{};
        if (inController.getUnitInfo(u, unit) == Result::kOk)
            checkedLength(unit.name, kUnits, "a unit name is not a terminated UTF-16 text");
    }
    for (int32_t l = 0; l < inController.getProgramListCount(); ++l) {
        ProgramListInfo list{};
        if (inController.getProgramListInfo(l, list) != Result::kOk)
            continue;
        checkedLength(list.name, kUnits, "a program list name is not a terminated UTF-16 text");
        for (int32_t p = 0; p < list.programCount; ++p) {
            String128 name{};
            if (inController.getProgramName(list.id, p, name) == Result::kOk)
                checkedLength(name, kUnits, "a program name is not a terminated UTF-16 text");
        }
    }
}

Edition &editionFor(int inEdition) {
    static std::array<std::unique_ptr<Edition>, 4> theEditions;
    std::unique_ptr<Edition> &slot = theEditions[size_t(inEdition)];
    if (slot)
        return *slot;
    slot = std::make_unique<Edition>();
    slot->controller = makeEditionController(inEdition);
    if (slot->controller->initialize(nullptr) != Result::kOk)
        failWith("the controller does not initialise");
    auto &controller = *static_cast<AM_VST3_Controller *>(slot->controller);
    for (int32_t i = 0; i < controller.getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller.getParameterInfo(i, info) == Result::kOk)
            slot->ids.push_back(info.id);
    }
    if (slot->ids.empty())
        failWith("no parameters");
    checkPublishedTexts(controller);
    return *slot;
}

// The values for one parameter after another, from the input's tail, round and round.
class Values {
  public:
    Values(const uint8_t *inData, size_t inSize, bool inRaw) : myData(inData), mySize(inSize), myRaw(inRaw) {}
    double next() {
        if (myRaw) {
            uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits |= uint64_t(byte()) << (8 * k);
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        const unsigned fraction = byte() | unsigned(byte()) << 8;
        return double(fraction) / 65535.0;
    }

  private:
    uint8_t byte() {
        if (mySize == 0)
            return 0;
        const uint8_t value = myData[myAt];
        myAt = (myAt + 1) % mySize;
        return value;
    }
    const uint8_t *myData;
    size_t mySize, myAt = 0;
    bool myRaw;
};

// The typed text as a host hands it over: at most 128 units, terminated when shorter.
std::vector<char16> typedText(const uint8_t *inBytes, size_t inSize, bool inUtf8) {
    std::u16string units;
    if (inUtf8) {
        units = AM_Platform::utf8ToUtf16(std::string_view(reinterpret_cast<const char *>(inBytes), inSize));
    } else {
        for (size_t i = 0; i + 1 < inSize; i += 2)
            units.push_back(char16(inBytes[i] | inBytes[i + 1] << 8));
    }
    std::vector<char16> text(kUnits, 0);
    std::copy_n(units.begin(), std::min(units.size(), kUnits), text.begin());
    return text;
}

// The kit's cut of a text into a String128: a prefix of at most 127 units, one shorter when the last
// would be a high surrogate without its partner.
void checkCut(const std::vector<char16> &inText) {
    size_t size = 0;
    while (size < inText.size() && inText[size] != 0)
        ++size;
    String128 out;
    std::memset(out, 0xFF, sizeof out);
    copyText16(out, std::u16string_view(inText.data(), size));
    size_t count = 0;
    while (count < kUnits && out[count] != 0)
        ++count;
    if (count == kUnits || !std::equal(out, out + count, inText.data()))
        failWith("the cut is no terminated prefix");
    const size_t whole = std::min(size, kUnits - 1);
    const bool pairCut = whole < size && whole > 0 && isHigh(inText[whole - 1]);
    if (count != (pairCut ? whole - 1 : whole))
        failWith("the cut has the wrong length");
}

// A shown text: a terminated ASCII number of at most 32 characters; its value, or NaN when empty.
double shownNumber(const String128 inText) {
    size_t length = 0;
    while (length < 33 && inText[length] != 0)
        ++length;
    if (length > 32)
        failWith("a shown text is longer than 32 characters");
    std::string narrow;
    for (size_t i = 0; i < length; ++i) {
        const char16 unit = inText[i];
        if (!((unit >= '0' && unit <= '9') || unit == '.' || unit == '-' || unit == 'n' || unit == 'a' ||
              unit == 'i' || unit == 'f'))
            failWith("a shown text holds more than a number");
        narrow += char(unit);
    }
    return narrow.empty() ? std::nan("") : std::strtod(narrow.c_str(), nullptr);
}

void showAndReadBack(IEditController &inController, ParamID inId, double inValue) {
    String128 text;
    std::memset(text, 0xFF, sizeof text);
    if (inController.getParamStringByValue(inId, inValue, text) != Result::kOk)
        failWith("a listed parameter shows no text");
    const double shown = shownNumber(text);
    if (!(inValue >= 0.0 && inValue <= 1.0))
        return; // a host's value outside 0..1 need only show a short text
    if (!std::isfinite(shown))
        failWith("a value within 0..1 shows no number");
    ParamValue back = -1.0;
    if (inController.getParamValueByString(inId, text, back) != Result::kOk)
        failWith("a shown text does not read back");
    if (!(back >= 0.0 && back <= 1.0))
        failWith("a shown text reads back outside 0..1");
    String128 again;
    if (inController.getParamStringByValue(inId, back, again) != Result::kOk)
        failWith("a value read back shows no text");
    // Two decimals: the number read back shows again to its last digit (where a float still holds
    // hundredths).
    const double shownAgain = shownNumber(again);
    if (std::fabs(shown) < 1e5 && !(std::fabs(shownAgain - shown) <= 0.0101))
        failWith("a shown number does not show again");
}

void typeInto(IEditController &inController, ParamID inId, std::vector<char16> &ioText, bool inHasDigit) {
    ParamValue value = -1.0;
    if (inController.getParamValueByString(inId, ioText.data(), value) != Result::kOk)
        return;
    if (!inHasDigit)
        failWith("a text without a digit reads as a number");
    if (!(value >= 0.0 && value <= 1.0))
        failWith("a typed text reads outside 0..1");
}

// Whether the ASCII start that a number is read from holds a digit.
bool startHasDigit(const std::vector<char16> &inText) {
    for (size_t i = 0; i < kUnits - 1 && inText[i] > 0 && inText[i] < 0x80; ++i)
        if (inText[i] >= '0' && inText[i] <= '9')
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static QuietSink sink;
    static TempFolder folders;
    static const bool set = [] {
        AM_STD::setLogSink(&sink);
        AM_Console::setSink(&quietConsole, nullptr);
        for (const char *name :
             {"KESTREL_PROGRAM_FILES", "KESTREL_DOCUMENTS", "KESTREL_PUBLIC_DOCUMENTS", "KESTREL_DESKTOP"})
            ::setenv(name, folders.file(name).c_str(), 1);
        folders.makeFolder("lib");
        AM_Platform::overrideModulePath(folders.file("lib/Kestrel2.so"));
        return true;
    }();
    (void)set;
    if (inSize < 4)
        return 0;
    Edition &edition = editionFor(inData[0] % 4);
    const uint8_t flags = inData[1];
    const size_t textBytes = std::min(size_t(inData[2] | inData[3] << 8), inSize - 4);
    std::vector<char16> text = typedText(inData + 4, textBytes, (flags & 1) != 0);
    checkCut(text);
    const bool hasDigit = startHasDigit(text);
    Values values(inData + 4 + textBytes, inSize - 4 - textBytes, (flags & 2) != 0);
    IEditController &controller = *edition.controller;
    for (const ParamID id : edition.ids) {
        showAndReadBack(controller, id, values.next());
        typeInto(controller, id, text, hasDigit);
    }
    return 0;
}
