/*
 * Turns tuning text into a table of target pitches, one per MIDI note. The default constructor
 * fills the table so that each note maps to itself, and the constructor with text runs it first,
 * so a note the text leaves out keeps its own number. parse locates the sections and hands the
 * text of each to parseSection, which reads it line by line and stores a note only when both its
 * number and its cents were really read. getTargetNote reads the finished table.
 */
#include "AM_Files/AM_TuneFile.h"

#include <cmath>

#include "foundation/AM_Assert.h"
#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"

namespace {
constexpr int kMaxExtensionLength = 16;
constexpr int kNoteWordLength = 5; // "note " is not compared, only skipped

const char *skipBlanks(const char *inText) {
    while (*inText == ' ' || *inText == '\t')
        ++inText;
    return inText;
}

// Looks only at the characters the number parser consumed, so a digit further along the line
// cannot make a failed parse count as a number.
bool hasDigit(const char *inText, int inCount) {
    for (int i = 0; i < inCount; ++i)
        if (inText[i] >= '0' && inText[i] <= '9')
            return true;
    return false;
}

// The note number after the first five characters, only when digits were really read.
bool readNoteNumber(const char *inLine, int &outNote) {
    // Without this length check the skip of five characters could start beyond the terminator. In
    // "note 60=6000" the number begins at offset 5 and gives 60.
    if (AM_STD::Strlen(inLine) <= kNoteWordLength)
        return false;
    const char *number = skipBlanks(inLine + kNoteWordLength);
    int note = -1;
    const int consumed = AM_STD::parseInt(number, &note);
    if (!hasDigit(number, consumed))
        return false;
    outNote = note;
    return true;
}

// The cents after the first '=', only when digits were really read and the value is finite.
bool readCents(const char *inLine, float &outCents) {
    const char *equals = AM_STD::Find(inLine, "=", true);
    if (!equals)
        return false;
    const char *number = skipBlanks(equals);
    float cents = NAN;
    const int consumed = AM_STD::parseFloat(number, &cents);
    if (!hasDigit(number, consumed) || !std::isfinite(cents))
        return false;
    outCents = cents;
    return true;
}
} // namespace

AM_TuneFile::AM_TuneFile() {
    for (int i = 0; i < kNoteCount; ++i)
        myTargets[i] = static_cast<float>(i);
}

AM_TuneFile::AM_TuneFile(const char *inExtension, const char *inContent) : AM_TuneFile() {
    parse(inExtension, inContent);
}

bool AM_TuneFile::isExtensionSupported(const char *inExtension) {
    AM_ASSERT_MSG(AM_STD::Strlen(inExtension) < kMaxExtensionLength, "AM_STD::Strlen(EXT) < 16");
    if (!inExtension)
        return false;
    if (*inExtension == '.')
        ++inExtension;
    char lower[kMaxExtensionLength];
    AM_STD::toLower(lower, inExtension);
    return AM_STD::Strcmp(lower, "tun") == 0;
}

void AM_TuneFile::parse(const char *inExtension, const char *inContent) {
    AM_ASSERT_MSG(inContent != nullptr, "content != NULL");
    AM_ASSERT_MSG(inExtension != nullptr, "extension != NULL");
    AM_ASSERT_MSG(isExtensionSupported(inExtension), "isExtensionSupported(extension)");

    AM_STD::debugLog("tuning...");
    // The opening bracket is part of the search text, so "[Exact Tuning]" is not mistaken for this
    // section. A section that is absent changes nothing.
    if (const char *section = AM_STD::Find(inContent, "[Tuning]", true))
        parseSection(section);
    AM_STD::debugLog("exact tuning...");
    if (const char *section = AM_STD::Find(inContent, "[Exact Tuning]", true))
        parseSection(section);
}

void AM_TuneFile::parseSection(const char *inText) {
    AM_LineReader reader(inText);
    char line[kMaxLineLength + 1];
    while (reader.readLine(line, kMaxLineLength) > 0) {
        const char *text = skipBlanks(line);
        AM_STD::debugLog("LINE %s", text);
        if (*text == ';')
            continue;
        // The text passed in must begin after its own header, or the loop would end here on the
        // first line.
        if (*text == '[')
            break;
        int note = -1;
        // The range check protects the table: note 128 would be written just past its end.
        if (!readNoteNumber(text, note) || note < 0 || note >= kNoteCount)
            continue;
        // A value is stored only when it was really read: "note 5=abc" leaves note 5 alone.
        float cents = NAN;
        // Cents become semitones: "note 69=6950" stores 69.5 for note 69.
        if (readCents(text, cents))
            myTargets[note] = static_cast<float>(cents * 0.01);
        else
            AM_STD::debugLog("bad line! found vars: %d", 0);
    }
}

float AM_TuneFile::getTargetNote(int inNote) const {
    AM_ASSERT_MSG(inNote >= 0 && inNote < kNoteCount, "note >= 0 && note < 128");
    // Only the upper end is limited: a stored 160 comes back as 150, while a negative target is
    // returned as it is.
    const float target = myTargets[inNote];
    return target > kMaxTargetNote ? kMaxTargetNote : target;
}
