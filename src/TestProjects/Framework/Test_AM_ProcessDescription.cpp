/*
 * A default-constructed AM_ProcessDescription must report version 0x00020406, with no further
 * set-up.
 */
#include "AudioModulesFrame/modules/AM_ProcessDescription.h"

#include <boost/test/unit_test.hpp>

BOOST_AUTO_TEST_CASE(AM_ProcessDescription_Version) {
    AM_ProcessDescription pd;
    BOOST_CHECK_EQUAL(pd.getVersion(), 0x00020406);
}
