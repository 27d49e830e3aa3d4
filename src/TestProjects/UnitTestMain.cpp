#include "TestProjects/UnitTestMain.h"

#include <boost/test/output/compiler_log_formatter.hpp>
#include <boost/test/unit_test.hpp>

namespace {

// The run's log lines read like compiler diagnostics (file and line first), so an IDE or a CI
// log viewer can jump to a failed check.
struct log_config {
    log_config() {
        boost::unit_test::unit_test_log.set_formatter(new boost::unit_test::output::compiler_log_formatter);
    }
};

// The cases register themselves into the master suite while the library loads; the run adds no
// suite of its own.
bool initSuite() {
    return true;
}

} // namespace

BOOST_GLOBAL_FIXTURE(log_config);

int runUnitTests(int argc, char *argv[]) {
    return boost::unit_test::unit_test_main(&initSuite, argc, argv);
}
