/*
 * Gives a test its own directory on disk and temporary environment settings, both undone by
 * destructors. The constructor fixes myPath, and the file helpers join their argument to it.
 * Nested settings of one variable must end in reverse order to bring back the first value.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "kestrel2-test-" << std::hex << random();
        const fs::path candidate = base / name.str();
        // False means the name is already taken, so the loop draws another; other failures throw.
        if (fs::create_directory(candidate)) {
            myPath = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner access comes back before the walk descends, so folders a test locked can be listed and
    // deleted. Links are skipped because permissions would follow them to their targets.
    fs::permissions(myPath, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(myPath, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(myPath, ignored);
}

// An absolute inRelative would replace myPath in the join.
std::string TempFolder::file(const std::string &inRelative) const {
    return (myPath / inRelative).string();
}

std::string TempFolder::write(const std::string &inRelative, const std::string &inContent) const {
    const fs::path target = myPath / inRelative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << inContent;
    return target.string();
}

std::string TempFolder::makeFolder(const std::string &inRelative) const {
    const fs::path target = myPath / inRelative;
    fs::create_directories(target);
    return target.string();
}

// A file that cannot be opened gives an empty string.
std::string TempFolder::read(const std::string &inRelative) const {
    std::ifstream in(myPath / inRelative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScopedEnv::ScopedEnv(const char *inName, const std::string &inValue) : myName(inName) {
    if (const char *old = std::getenv(inName))
        myOld = old;
    ::setenv(inName, inValue.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    // No saved value means the variable was unset, which differs from empty.
    if (myOld)
        ::setenv(myName.c_str(), myOld->c_str(), 1);
    else
        ::unsetenv(myName.c_str());
}
