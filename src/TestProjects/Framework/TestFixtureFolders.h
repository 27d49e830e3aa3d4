#pragma once
#include <boost/filesystem/path.hpp>

// Removes inFolder with everything below it and creates inCreate (with its parents). Another run
// of the suite in the same folder may hold or remove the same folders at the same time, so an
// error here is only logged.
void resetFixtureFolder(const boost::filesystem::path &inFolder, const boost::filesystem::path &inCreate);

// The pause after a reset, so that a concurrent run's removal has settled.
void waitForFixtureFolder();
