#pragma once

// A tuning in the AnaMark tuning text (extension "tun", as Scala writes it) as a table of 128
// target notes: for each MIDI note the pitch, in semitones, at which it should sound. Notes the
// text does not mention keep their own number.
//
// Read are the "[Tuning]" section and then the "[Exact Tuning]" section, whose values win.
// A note line is "note N = C" with C in cents; lines starting with ';' are comments, a line
// starting with '[' ends a section, every other line is passed over.
class AM_TuneFile {
  public:
    static constexpr int kNoteCount = 128;
    static constexpr float kMaxTargetNote = 150.0f;
    static constexpr int kMaxLineLength = 511;

    AM_TuneFile();                                               // the identity table
    AM_TuneFile(const char *inExtension, const char *inContent); // identity, then parse

    // "tun" in any case, with or without a leading '.'; extensions of 16 or more characters assert.
    static bool isExtensionSupported(const char *inExtension);

    // Reads a tuning text into this table, overwriting only the notes it sets. A null content,
    // a null extension or an unsupported extension asserts.
    void parse(const char *inExtension, const char *inContent);
    // Reads note lines up to the next section header or the end.
    void parseSection(const char *inText);

    // The target of a note 0..127 (other notes assert), at most 150.
    float getTargetNote(int inNote) const;

  private:
    float myTargets[kNoteCount];
};
static_assert(sizeof(AM_TuneFile) == 128 * sizeof(float), "AM_TuneFile: 128 target notes");
