#pragma once
// Assertions for caller errors. A failed assertion logs
//   Assert failed at <source> line <n>: "<expression>"
// through the debug log, breaks into a debugger when one is attached, then throws an
// AM_AssertionError carrying that text. Host entry points catch it.
#include <stdexcept>

class AM_AssertionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void AM_assertFailed(const char *inSourcePath, int inLine, const char *inExpression);

// The expression as written is the message.
#define AM_ASSERT(expr) ((expr) ? static_cast<void>(0) : AM_assertFailed(__FILE__, __LINE__, #expr))
// A fixed message in place of the expression ("parameter error", "string not valid", ...).
#define AM_ASSERT_MSG(expr, message)                                                                         \
    ((expr) ? static_cast<void>(0) : AM_assertFailed(__FILE__, __LINE__, message))
