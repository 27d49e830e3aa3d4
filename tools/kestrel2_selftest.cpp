// Runs the plug-in's built-in test suite: loads Kestrel2.so, looks up its UnitTestMain and calls it
// once with this program's own command line (Boost.Test options such as --run_test=NAME or
// --list_content). The exit code is the suite's: 0 only when every selected case passed, 201 when a
// check failed, 200 for an exception or a set-up error of the framework. KESTREL2_PLUGIN names
// another library to test.
//
// One call per process: the framework shuts its loggers down at the end of a run. Cases that use
// fixture folders build them under "./tmp" of the current folder, so concurrent runs need folders
// of their own.
#include <boost/dll/shared_library.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// A failure of the harness itself, kept apart from the suite's own codes.
constexpr int kCannotRunSuite = 2;

const char *pluginPath() {
    const char *fromEnvironment = std::getenv("KESTREL2_PLUGIN");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : KESTREL2_PLUGIN_PATH;
}

// Never unloaded: the framework (a library of its own) still holds the registered cases, whose code
// lives in the plug-in, until the process has ended.
boost::dll::shared_library *thePlugin = nullptr;

} // namespace

int main(int argc, char *argv[]) {
    const char *path = pluginPath();
    try {
        thePlugin = new boost::dll::shared_library(path, boost::dll::load_mode::rtld_now |
                                                             boost::dll::load_mode::rtld_local);
        auto &unitTestMain = thePlugin->get<int(int, char **)>("UnitTestMain");
        const int result = unitTestMain(argc, argv);
        std::cout.flush();
        return result;
    } catch (const std::exception &error) {
        std::cerr << "kestrel2_selftest: cannot run the suite of " << path << ": " << error.what() << "\n";
        return kCannotRunSuite;
    }
}
