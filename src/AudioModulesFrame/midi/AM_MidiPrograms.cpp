/*
 * Turns the preset files of a folder into a numbered list of MIDI programs and answers program
 * changes from it. A scan loads each preset into the instance in turn, keeps the parameter
 * snapshot that results, and publishes the finished list through an atomic pointer. Lookups take
 * no lock: they raise a busy count before loading the pointer, and the publisher waits for that
 * count to fall to zero before freeing the old list. Since loading a preset overwrites the
 * instance's state, the scan saves that state first and puts it back last.
 */
#include "AudioModulesFrame/midi/AM_MidiPrograms.h"

#include <cstring>
#include <string>
#include <thread>

#include "AM_Files/AM_SettingsFile.h"
#include "AudioModulesFrame/params/AM_SettingsHost.h"
#include "foundation/AM_STD.h"

namespace {

bool hasExtension(const AM_FilePath &inPath, const char *inExtension) {
    return inPath.extension() == AM_FilePath(inExtension);
}

// Lowers the busy count on every way out of a program change.
class BusyGuard {
  public:
    explicit BusyGuard(std::atomic<int> &ioCount) : myCount(ioCount) { myCount.fetch_add(1); }
    ~BusyGuard() { myCount.fetch_sub(1); }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

  private:
    std::atomic<int> &myCount;
};

} // namespace

// Frees the list without waiting for the busy count, so no lookup may still be running when the
// object goes.
AM_MidiPrograms::~AM_MidiPrograms() {
    delete myList.exchange(nullptr);
}

// Takes ownership of the new list. It must not be called by a thread that is itself inside a
// lookup, for instance from setParamSnapshot during a program change: the count would never reach
// 0.
void AM_MidiPrograms::replace(std::unique_ptr<MidiProgramList> inList) {
    // A program change raises the count before it loads the pointer, so once the count has been
    // seen at 0 after the exchange, nobody can still hold the old list.
    MidiProgramList *old = myList.exchange(inList.release());
    // Relies on the default sequentially consistent order. With weaker ordering a reader could
    // load the old pointer while this loop still reads a count of 0.
    while (myBusy.load() != 0)
        std::this_thread::yield();
    delete old;
}

bool AM_MidiPrograms::programChange(AM_SettingsHost &inHost, int inBank, int inProgram, char *outName,
                                    int inNameSize) {
    // Held until return, so the entry and its snapshot outlive the setParamSnapshot call.
    BusyGuard busy(myBusy);
    const MidiProgramList *list = myList.load();
    if (!list)
        return false;
    for (const MidiProgramEntry &entry : *list) {
        if (entry.bank != inBank || entry.program != inProgram)
            continue;
        AM_STD::copyCut(outName, inNameSize, entry.name);
        // An entry without a snapshot still fills in the name and counts as found; the sound stays
        // as it is.
        if (entry.snapshot)
            inHost.setParamSnapshot(entry.snapshot->data(), int(entry.snapshot->size()));
        return true;
    }
    return false;
}

bool AM_MidiPrograms::findProgram(int inBank, int inProgram, char *outName, int inNameSize) const {
    // The count must rise even in a const lookup, because replace knows of readers only through
    // it.
    BusyGuard busy(const_cast<std::atomic<int> &>(myBusy));
    const MidiProgramList *list = myList.load();
    if (!list)
        return false;
    for (const MidiProgramEntry &entry : *list) {
        if (entry.bank == inBank && entry.program == inProgram) {
            AM_STD::copyCut(outName, inNameSize, entry.name);
            return true;
        }
    }
    return false;
}

bool AM_MidiPrograms::hasPrograms() const {
    BusyGuard busy(const_cast<std::atomic<int> &>(myBusy));
    const MidiProgramList *list = myList.load();
    return list && !list->empty();
}

// The copy is made while the guard is held, so the caller may keep it after the list is replaced.
MidiProgramList AM_MidiPrograms::getPrograms() const {
    BusyGuard busy(const_cast<std::atomic<int> &>(myBusy));
    const MidiProgramList *list = myList.load();
    return list ? *list : MidiProgramList();
}

void AM_MidiPrograms::scan(AM_SettingsHost &inHost, std::vector<AM_FilePath> &ioBankFolders) {
    AM_Filesystem &filesystem = requireFilesystem(inHost);
    int stateSize = 0;
    const char *state = inHost.getState(&stateSize, nullptr);
    // Copied at once, because the presets loaded below go through the same host and replace its
    // state.
    const std::string saved = state && stateSize > 0 ? std::string(state, size_t(stateSize)) : std::string();

    auto programs = std::make_unique<MidiProgramList>();
    ioBankFolders.clear();
    if (filesystem.exists(AM_FilePath(kFolder))) {
        ioBankFolders = filesystem.list(kFolder);
        // Only the bank cache alone means there is nothing to load; a lone preset is a program.
        const bool onlyCache =
            ioBankFolders.size() == 1 && ioBankFolders[0].filename() == AM_FilePath(kBankCacheName);
        if (!ioBankFolders.empty() && !onlyCache) {
            // Presets lying directly in the folder form bank 0; subfolders count from 1 in listing
            // order. A subfolder without presets still uses up its number.
            loadMidiBank(inHost, ioBankFolders, 0, *programs);
            int bank = 0;
            for (const AM_FilePath &entry : ioBankFolders)
                if (filesystem.isDirectory(entry))
                    loadMidiBank(inHost, filesystem.list(entry), ++bank, *programs);
        }
    }
    // Reached even when the folder is missing or holds no presets, so an empty list then replaces
    // the earlier programs.
    replace(std::move(programs));

    if (!saved.empty())
        inHost.setState(saved.data(), int(saved.size()), 0);
}

void AM_MidiPrograms::loadMidiBank(AM_SettingsHost &inHost, const std::vector<AM_FilePath> &inPaths,
                                   int inBank, MidiProgramList &ioPrograms) {
    AM_Filesystem &filesystem = requireFilesystem(inHost);
    int program = 0;
    for (const AM_FilePath &path : inPaths) {
        if (filesystem.isDirectory(path) || !(hasExtension(path, "kpr") || hasExtension(path, "fxp")))
            continue;
        // The number is taken before loading, so a failing preset leaves a gap instead of shifting
        // later ones: if the second of three fails, the others keep 0 and 2.
        const int number = program++;
        if (!loadPresetFile(inHost, path))
            continue; // a preset that does not load must not take the previous one's sound
        int size = 0;
        const uint8_t *snapshot = inHost.getParamSnapshot(&size);
        if (!snapshot || size <= 0)
            continue;
        MidiProgramEntry entry;
        entry.path = path;
        const std::string name =
            std::to_string(inBank) + ":" + std::to_string(number) + " " + path.filename().c_str('\\');
        AM_STD::copyCut(entry.name, sizeof entry.name, name.c_str());
        entry.bank = inBank;
        entry.program = number;
        // The snapshot gets its own copy of the bytes, as the next pass loads another preset into
        // the host.
        entry.snapshot = std::make_shared<const std::vector<uint8_t>>(snapshot, snapshot + size);
        ioPrograms.push_back(std::move(entry));
    }
}

bool AM_MidiPrograms::loadPresetFile(AM_SettingsHost &inHost, const AM_FilePath &inPath) {
    AM_Filesystem &filesystem = requireFilesystem(inHost);
    const bool isText = hasExtension(inPath, "kpr");
    const bool isProgram = hasExtension(inPath, "fxp");
    if (!isText && !isProgram)
        return false;
    AM_VirtualFilePtr file = filesystem.open(inPath, AM_Filesystem::kRead);
    if (file->hasError())
        return false;
    const int64_t size = file->getSize();
    const char *content = file->getContentBuffer();
    // The error is checked again after the content was fetched, and the upper limit keeps the size
    // within the int that setState takes.
    if (file->hasError() || !content || size <= 0 || size > 0x7FFFFFFF)
        return false;
    if (isText) {
        inHost.setState(content, int(size), 0);
        return true;
    }
    int32_t chunkSize = 0;
    const AM_FxpCheck check = checkFxProgram(content, size, chunkSize);
    if (check != AM_FxpCheck::kChunk) {
        if (check != AM_FxpCheck::kTooShort)
            AM_STD::debugLog("Not a program chunk file: %s (%d)", inPath.c_str('/'), int(check));
        return false;
    }
    // Only the chunk behind the header goes to the host, with the length checkFxProgram reported,
    // not the file size.
    inHost.setState(content + sizeof(AM_FxProgramHeader), chunkSize, 0);
    return true;
}

bool AM_MidiPrograms::writeMidiBankCache(AM_Filesystem &inFilesystem,
                                         const std::vector<AM_FilePath> &inBankFolders,
                                         AM_VirtualFile &ioFile) {
    std::string text = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    int counter = 0;
    for (const AM_FilePath &folder : inBankFolders) {
        if (!inFilesystem.isDirectory(folder))
            continue;
        // Counts everything in the folder, not just loadable presets.
        const size_t entries = inFilesystem.list(folder).size();
        text += "Bank " + std::to_string(counter++) + ": " + folder.filename().c_str('\\') + " (" +
                std::to_string(entries) + ")\n";
    }
    // A short write counts as failure, which the callback in saveMidiBankCache passes on to
    // writeWhole.
    return ioFile.write(text.data(), uint32_t(text.size())) == text.size() && !ioFile.hasError();
}

bool AM_MidiPrograms::saveMidiBankCache(AM_Filesystem &inFilesystem,
                                        const std::vector<AM_FilePath> &inBankFolders) {
    const bool written =
        AM_SettingsFile::writeWhole(inFilesystem, AM_FilePath(kBankCache), [&](AM_VirtualFile &ioFile) {
            AM_STD::debugLog("WRITING midiBankCache");
            return writeMidiBankCache(inFilesystem, inBankFolders, ioFile);
        });
    // A failure is logged and returned; no retry is requested here.
    if (!written)
        AM_STD::debugLog("Can't open midiBankCacheFile for writing");
    return written;
}
