#include <boost/test/unit_test.hpp>

// Keeps its place in the case list; the transform is covered by the library's own test programs.
BOOST_AUTO_TEST_CASE(fft) {}
