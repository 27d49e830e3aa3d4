#pragma once

// Runs the built-in test suite with a Boost.Test command line and returns the runner's exit code
// unchanged: 0 when every selected case passed, 201 when a check failed, 200 for an exception or a
// set-up error (Boost 1.74 also gives 200 when a run filter matches no case). One call per process:
// the framework shuts its loggers down at the end of a run.
int runUnitTests(int argc, char *argv[]);
