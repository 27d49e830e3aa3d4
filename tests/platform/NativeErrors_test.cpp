/*
 * Checks how errno values become Windows error numbers, through a table of cases and two further
 * tests. Each row pairs an errno and the kind of target with the number wanted, and the kind
 * matters: EEXIST gives 80 for a file but 183 for a folder.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/NativeErrors.h"
#include "support/TempFolder.h"

using namespace AM_Platform;

struct ErrnoCase {
    int err;
    ErrTarget target;
    NativeErr want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrnoCase.
void PrintTo(const ErrnoCase &inCase, std::ostream *outStream) {
    *outStream << "errno " << inCase.err << (inCase.target == ErrTarget::Folder ? " folder" : " file");
}

class ErrnoToWindows : public ::testing::TestWithParam<ErrnoCase> {};

// The Windows numbers the file layer's callers test (winerror.h values).
TEST_P(ErrnoToWindows, MapsToTheWindowsNumber) {
    const auto c = GetParam();
    EXPECT_EQ(errorFromErrno(c.err, c.target), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoToWindows,
    ::testing::Values(ErrnoCase{0, ErrTarget::File, 0}, ErrnoCase{ENOENT, ErrTarget::File, 2},
                      ErrnoCase{ENOTDIR, ErrTarget::File, 3}, ErrnoCase{EACCES, ErrTarget::File, 5},
                      ErrnoCase{EPERM, ErrTarget::File, 5}, ErrnoCase{EROFS, ErrTarget::Folder, 5},
                      ErrnoCase{EISDIR, ErrTarget::File, 5}, ErrnoCase{EEXIST, ErrTarget::File, 80},
                      ErrnoCase{EEXIST, ErrTarget::Folder, 183}, ErrnoCase{ENOTEMPTY, ErrTarget::Folder, 145},
                      ErrnoCase{ENOSPC, ErrTarget::File, 112}, ErrnoCase{EXDEV, ErrTarget::File, 17},
                      ErrnoCase{ENAMETOOLONG, ErrTarget::File, 206}));

TEST(ErrnoToWindows, UnknownErrnoIsStillAFailure) {
    EXPECT_NE(errorFromErrno(EPROTO), 0u);
}

// ENOENT alone can't tell a missing name from a missing parent, so the path given as third
// argument decides: the temp folder exists, which gives 2, while the absent "missing" folder gives
// 3.
TEST(ErrnoToWindows, MissingFolderOnTheWayIsPathNotFound) {
    TempFolder tmp;
    EXPECT_EQ(errorFromErrno(ENOENT, ErrTarget::File, tmp.file("file.txt").c_str()), 2u);
    EXPECT_EQ(errorFromErrno(ENOENT, ErrTarget::File, tmp.file("missing/file.txt").c_str()), 3u);
}
