#pragma once
// Inside the text core only: the one formatter behind sprintv, the debug log and file printing.
#include "foundation/AM_VarArgs.h"

class AM_FormatOutput {
  public:
    virtual ~AM_FormatOutput() = default;
    // inFromFormat: the character is the format's own text, not an argument's.
    virtual void put(char inChar, bool inFromFormat) = 0;
    void putText(const char *inText, int inLength) {
        for (int i = 0; i < inLength; ++i)
            put(inText[i], false);
    }
};

namespace AM_STD::detail {
// Walks the format and writes through out. Throws AM_FormatError when arguments run out.
void formatInto(AM_FormatOutput &out, const char *inFormat, AM_VarArgs &ioArgs);
} // namespace AM_STD::detail
