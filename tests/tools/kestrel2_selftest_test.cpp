// The outside harness of the built-in suite: each check starts it as its own process in a private
// working folder (the suite's fixtures write under "./tmp") and reads its exit code and output.
#include "support/TempFolder.h"

#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

// Every case of the suite, in the order a run takes them.
const std::vector<std::string> kCaseOrder = {"AM_FilePath_construction",
                                             "AM_FilePath_hasPrefix",
                                             "AM_FilePath_hasparent",
                                             "AM_FilePath_getNumSegments",
                                             "AM_FilePath_getSubSegments",
                                             "AM_FilePath_iterator",
                                             "AM_FilePath_iterator_noslash",
                                             "AM_FilePath_parents",
                                             "AM_FilePath_backslashes",
                                             "AM_FilePath_parents_doubleslashes",
                                             "AM_FilePath_concat",
                                             "AM_FilePath_concat_toempty",
                                             "AM_Filesystem_Structure",
                                             "AM_Filesystem_Open",
                                             "AM_Filesystem_List_Mounted_Filesystem",
                                             "AM_Filesystem_List",
                                             "AM_Filesystem_Mount",
                                             "AM_Filesystem_Filter",
                                             "AM_FilesystemFactory_Structure",
                                             "AM_FilesystemFactory_Bad_Structure",
                                             "AM_PlatformFilesystem_Structure",
                                             "AM_PlatformFilesystem_ReadWrite",
                                             "AM_ProcessDescription_Version",
                                             "am_std_Find",
                                             "am_std_find",
                                             "am_std_strlen",
                                             "am_std_toLower",
                                             "am_std_sprintv",
                                             "am_std_sprintf_va",
                                             "AM_String_construct",
                                             "AM_String_copyToBuffer",
                                             "AM_TuneFile_empty",
                                             "AM_TuneFile_parse_tun",
                                             "AM_TuneFile_parse_tun_spaces",
                                             "AM_TuneFile_parse_tun_no_exact",
                                             "AM_TuneFile_parse_tun_no_ordinary",
                                             "AM_TuneFile_parse_tun_other_keys",
                                             "AM_TuneFile_parse_tun_notes_in_comments",
                                             "AM_TuneFile_parse_tun_line_ends",
                                             "AM_TuneFile_get_type",
                                             "fft",
                                             "sse_enabled",
                                             "sse_shuffle",
                                             "sse_reverse",
                                             "sse_all_equal",
                                             "VF_LOAD_CONSTANTSTest",
                                             "testNoteToFrequency",
                                             "AM_STD_getNote",
                                             "AM_STD_getFloatExponent",
                                             "AM_STD_getFloatMantissa",
                                             "AM_STD_getFloat"};

// The exit code starts at -1 so that a run never filled in does not look like a success.
struct HarnessRun {
    int exitCode = -1;
    std::string output; // standard output, then standard error
};

// Reads the whole file at once. A file that cannot be opened gives an empty string, not an error,
// so a missing output shows up as a failed text search in the test.
std::string readFile(const fs::path &inPath) {
    std::ifstream in(inPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and no run sees
// files left by another test. Two runs within one test share the folder and overwrite each other's
// captured output.
class SelfTestHarness : public ::testing::Test {
  protected:
    // Starts the harness, waits for it to end and returns its exit code with everything it
    // printed. An empty inPlugin leaves the inherited environment as it is, so the harness then
    // picks its library without any word from the test.
    HarnessRun run(const std::vector<std::string> &inArguments, const std::string &inPlugin = "") {
        const fs::path out = myFolder.path() / "stdout.txt", err = myFolder.path() / "stderr.txt";
        // Since the variable is set on a copy, it reaches the child alone and later tests in this
        // process do not inherit it.
        bp::environment environment = boost::this_process::environment(); // a copy
        if (!inPlugin.empty())
            environment["KESTREL2_PLUGIN"] = inPlugin;
        // Output goes to files instead of pipes, so a child that prints a lot cannot stall on a
        // full pipe while this process waits for it. The start folder is the test's own, which is
        // where the relative "./tmp" of the suite then lands.
        bp::child harness(KESTREL2_SELFTEST_PROGRAM, bp::args(inArguments),
                          bp::start_dir(myFolder.path().string()), bp::std_out > out.string(),
                          bp::std_err > err.string(), environment);
        // The wait has to come first: until the child has ended, its exit code is not final and
        // the two files may be incomplete.
        harness.wait();
        return {harness.exit_code(), readFile(out) + readFile(err)};
    }

    TempFolder myFolder;
};

// The names a --list_content run prints, one a line, each followed by '*' when enabled.
std::vector<std::string> listedCases(const std::string &inListing) {
    // Lines without a closing '*' are skipped, and with them disabled cases and other messages.
    // "fft*" gives "fft"; leading spaces would stay in the name and make the comparison fail.
    std::vector<std::string> names;
    std::istringstream lines(inListing);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.back() == '*')
            names.push_back(line.substr(0, line.size() - 1));
    return names;
}

} // namespace

TEST_F(SelfTestHarness, ListsTheCasesInTheirFixedOrder) {
    const HarnessRun listing = run({"--list_content"});
    EXPECT_EQ(listing.exitCode, 0);
    // Comparing the whole vectors checks order, number and spelling together, so adding, removing
    // or moving a case in the suite means changing kCaseOrder too. Because both streams are joined
    // in the output, it does not matter which one carries the listing.
    EXPECT_EQ(listedCases(listing.output), kCaseOrder) << listing.output;
}

// One row of the filter table: name becomes part of the test's name, so it must be unique and made
// of letters and digits; filter is passed to --run_test, and reportLine need only occur somewhere
// in the output.
struct FilterCase {
    const char *name;
    const char *filter;
    int exitCode;
    const char *reportLine;
};

// GoogleTest finds this by argument lookup and prints the filter for a failing row; without it the
// struct would be shown as raw bytes.
void PrintTo(const FilterCase &inCase, std::ostream *outStream) {
    *outStream << inCase.filter;
}

// Joins run() and the private folder of the harness fixture with GetParam() of the parameter
// interface.
class SelfTestFilter : public SelfTestHarness, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(SelfTestFilter, RunsOnlyTheSelectedCases) {
    const FilterCase c = GetParam();
    // The second row becomes --run_test=fft,AM_ProcessDescription_Version, where the comma
    // separates two cases, and so the report must speak of 2 test cases. The short report level
    // does not suppress that line.
    const HarnessRun selected = run({std::string("--run_test=") + c.filter, "--report_level=short"});
    EXPECT_EQ(selected.exitCode, c.exitCode) << selected.output;
    EXPECT_NE(selected.output.find(c.reportLine), std::string::npos) << selected.output;
}

// The lambda names each instance after its row, as in
// Table/SelfTestFilter.RunsOnlyTheSelectedCases/OneCase, where GoogleTest would otherwise use the
// row's index.
INSTANTIATE_TEST_SUITE_P(
    Table, SelfTestFilter,
    ::testing::Values(FilterCase{"OneCase", "AM_FilePath_hasPrefix", 0, "Running 1 test case..."},
                      FilterCase{"TwoCases", "fft,AM_ProcessDescription_Version", 0,
                                 "Running 2 test cases..."},
                      // Boost 1.74 treats a filter that matches nothing as a set-up error.
                      FilterCase{"NoMatch", "no_such_case", 200, "no test cases matching filter"}),
    [](const ::testing::TestParamInfo<FilterCase> &inInfo) { return std::string(inInfo.param.name); });

TEST_F(SelfTestHarness, ReportsALibraryItCannotLoad) {
    // The folder "missing" is never created, so the path handed over in KESTREL2_PLUGIN cannot be
    // loaded. Exit code 2 keeps this apart from the 200 expected for a filter without a match, and
    // the message shows that the harness reported the failure itself instead of crashing.
    const HarnessRun missing = run({}, myFolder.file("missing/Kestrel2.so"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("cannot run the suite"), std::string::npos) << missing.output;
}
