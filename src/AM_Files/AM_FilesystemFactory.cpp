#include <boost/filesystem.hpp>

#include "AM_Files/AM_Filesystem.h"
#include "foundation/AM_STD.h"
#include "platform/NativePath.h"

namespace {

const char *const kMaker = "t-ka";

// The patches and support folders hold the user's own files (the MIDI map, the bank cache, a
// default preset): the user's folders; the data folder is what ships.
AM_String folderOfKind(int inKind, const char *inProduct, bool inUsers) {
    const AM_String maker(kMaker);
    const AM_String product(inProduct ? inProduct : "");
    AM_Directory folder;
    const AM_FileErr err = inUsers ? folder.setToUserFolder(inKind, 0, &maker, &product)
                                   : folder.setToSpecialFolder(inKind, 0, &maker, &product);
    if (err != 0)
        return AM_String();
    return folder.path();
}

// Native roots go to the platform file system as narrow text of up to 1,023 characters. A root
// that can't be had gives an empty file system: an empty root would mean the current folder.
AM_FilesystemPtr platformOver(const AM_String &inRoot) {
    char root[1024];
    if (inRoot.isEmpty() || inRoot.copyToBuffer(root, sizeof(root) - 1) == 0)
        return AM_Filesystem::create();
    return std::make_shared<AM_PlatformFilesystem>(root);
}

// The patches folder, with "MIDI Programs" made in it when missing. A missing root, or one in
// which that folder can't be made, gives an empty file system: nothing below "/patches" exists.
AM_FilesystemPtr patchesOver(const AM_String &inRoot) {
    AM_FilesystemPtr patches = platformOver(inRoot);
    const AM_FilePath midiPrograms("MIDI Programs");
    if (!patches->doExists(AM_FilePath()))
        return AM_Filesystem::create();
    if (!patches->doExists(midiPrograms)) {
        const auto &root = static_cast<AM_PlatformFilesystem &>(*patches).getRoot();
        const std::string native = AM_Platform::toNativePath((root / midiPrograms).chars());
        boost::system::error_code error;
        boost::filesystem::create_directory(boost::filesystem::path(native), error);
        if (error) {
            AM_STD::debugLog("can't create %s: %s", native.c_str(), error.message().c_str());
            return AM_Filesystem::create();
        }
    }
    return patches;
}

} // namespace

AM_String AM_FilesystemFactory::getPatchesFolder(const char *inProduct) {
    return folderOfKind(2, inProduct, true);
}

AM_String AM_FilesystemFactory::getSupportFolder(const char *inProduct) {
    return folderOfKind(8, inProduct, true);
}

AM_String AM_FilesystemFactory::getDataFolder(const char *inProduct) {
    return folderOfKind(1, inProduct, false);
}

AM_FilesystemPtr AM_FilesystemFactory::createFilesystem(AM_FilesystemFactory &inFactory,
                                                        const char *inFirstName, const char *inProductName) {
    AM_FilesystemPtr fs = AM_Filesystem::create();
    fs->addFilter(isSvnFolder);
    fs->mount("/module-patches", platformOver(inFactory.getSupportFolder(inFirstName)));
    fs->mount("/patches", patchesOver(inFactory.getPatchesFolder(inProductName)));
    fs->mount("/support", platformOver(inFactory.getSupportFolder(inProductName)));
    fs->mount("/data", platformOver(inFactory.getDataFolder(inProductName)));
    return fs;
}

AM_FilesystemPtr createFilesystem(const char *inFirstName, const char *inProductName) {
    AM_FilesystemFactory factory;
    return AM_FilesystemFactory::createFilesystem(factory, inFirstName, inProductName);
}
