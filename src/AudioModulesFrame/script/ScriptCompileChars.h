#pragma once
// Small helpers the compiler's source files share: the early return on a negative (error) result
// and the character classes of the language.

#define TRY(expr)                                                                                            \
    do {                                                                                                     \
        const int tried_ = (expr);                                                                           \
        if (tried_ < 0)                                                                                      \
            return tried_;                                                                                   \
    } while (0)

namespace ScriptChars {

inline bool isNameStart(char inChar) {
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || inChar == '$' ||
           inChar == '_';
}
inline bool isDigit(char inChar) {
    return inChar >= '0' && inChar <= '9';
}

} // namespace ScriptChars
