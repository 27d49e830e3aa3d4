/*
 * Rebuilds a folder for tests and offers a separate one-second pause that the reset does not call
 * itself.
 */
#include "TestProjects/Framework/TestFixtureFolders.h"

#include "foundation/AM_STD.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <thread>

void resetFixtureFolder(const boost::filesystem::path &inFolder, const boost::filesystem::path &inCreate) {
    try {
        // If this throws, the creation below is skipped too, so inCreate may be missing on return.
        boost::filesystem::remove_all(inFolder);
        boost::filesystem::create_directories(inCreate);
    } catch (const boost::filesystem::filesystem_error &) {
        AM_STD::debugLog(
            "Difficulties to create tmp folder - most likely this is just because of MS' parallel "
            "execution of the tests.");
    }
}

void waitForFixtureFolder() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}
