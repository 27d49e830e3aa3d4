/*
 * Finds the file that holds this code by asking the loader which module contains the address of
 * modulePath, unless a mutex-guarded override is set.
 */
#include "platform/ModulePath.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace AM_Platform {

namespace {

std::mutex theOverrideLock;
std::string theOverride;

} // namespace

std::string modulePath() {
    {
        std::lock_guard<std::mutex> lock(theOverrideLock);
        if (!theOverride.empty())
            return theOverride;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&modulePath), &info) == 0 || !info.dli_fname)
        return std::string();
    // With a null buffer realpath allocates the result, which must be freed; if it fails, the
    // loader's own name is used.
    char *resolved = ::realpath(info.dli_fname, nullptr);
    if (!resolved)
        return std::string(info.dli_fname);
    std::string path(resolved);
    ::free(resolved);
    return path;
}

void overrideModulePath(const std::string &inPath) {
    std::lock_guard<std::mutex> lock(theOverrideLock);
    theOverride = inPath;
}

} // namespace AM_Platform
