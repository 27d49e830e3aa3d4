#pragma once
#include <cstdint>

// Hands out the lines of a terminated text in memory that it does not own. Lines end at a
// carriage return, a line feed or the end; a CR LF pair yields the line and then an empty line.
class AM_LineReader {
  public:
    explicit AM_LineReader(const char *inText) : myText(inText) {}

    // Copies at most inMaxLen characters of the next line (the rest of a longer line is passed
    // over) into out, which needs inMaxLen + 1 bytes. Returns the characters stored plus 1, or 0
    // at the end of the text.
    int readLine(char *out, int inMaxLen);

    int getLineCount() const { return myLineCount; }

  private:
    const char *myText;
    std::int32_t myPosition = 0;
    std::int32_t myLineCount = 0;
};
