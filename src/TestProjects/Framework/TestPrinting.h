#pragma once
#include "AM_Files/AM_FilePath.h"

#include <ostream>

// Failed path checks show both paths by their stored text.
inline std::ostream &boost_test_print_type(std::ostream &outStream, const AM_FilePath &inPath) {
    return outStream << inPath.c_str();
}
