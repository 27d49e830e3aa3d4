/*
 * Returns a host's file system as a reference, asserting first that the pointer isn't null.
 */
#include "AudioModulesFrame/params/AM_SettingsHost.h"

#include "foundation/AM_Assert.h"

AM_Filesystem &requireFilesystem(AM_SettingsHost &inHost) {
    AM_Filesystem *filesystem = inHost.getFilesystem();
    AM_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    return *filesystem;
}
