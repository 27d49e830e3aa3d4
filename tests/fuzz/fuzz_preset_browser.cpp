// Arbitrary bytes as a hostile preset folder: the input lays out folders, files and links in a
// fresh temporary folder (links back to the root and to the folders above, a link out to a folder
// beside the tree that links back in, shortcuts, deep nesting, names with backslashes, dots and
// odd characters, long names, a big file), then the browser scans it, lists every folder and loads
// every preset. The scan ends and shows each real folder once, never one outside the fixture; each
// entry of a folder is one item that names that entry; a loaded preset has its own file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_LogSink.h"
#include "gui/PresetLibrary.h"
#include "platform/NativePath.h"
#include "support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}

constexpr int kMaxSteps = 64;
constexpr size_t kMaxDepth = 12;
constexpr size_t kBigFileBytes = 300 * 1024;

// The input, read byte by byte. Where the order matters each read is a statement of its own: the
// operands of one expression are evaluated in no fixed order.
class Input {
  public:
    Input(const uint8_t *inData, size_t inSize) : myData(inData), mySize(inSize) {}
    bool done() const { return myAt >= mySize; }
    uint8_t byte() { return myAt < mySize ? myData[myAt++] : 0; }

    // A name for an entry: a few hostile ones as they are, else characters from a small set, now
    // and then long.
    std::string name() {
        static const char *const kNames[] = {
            "..\\..\\outside.kpr", "..\\x",       ".\\", "\\", "...", "a\\b\\c", " spaced ", "-",
            "Caf\xC3\xA9",         "\xEF\x81\x9C"};
        const uint8_t kind = byte();
        if (kind < 40)
            return kNames[kind % (sizeof(kNames) / sizeof(kNames[0]))];
        static const char *const kPieces[] = {"a", "B", ".", "\\", " ", "~", "\xC3\xA9", "kpr", "..", "lnk"};
        const size_t length = kind >= 240 ? 120 + byte() : 1 + kind % 12;
        std::string out;
        while (out.size() < length && !done())
            out += kPieces[byte() % (sizeof(kPieces) / sizeof(kPieces[0]))];
        return out.empty() ? "n" : out.substr(0, 250);
    }

    std::string extension() {
        static const char *const kExtensions[] = {".kpr", ".fxp", ".KPR", ".tun", ".vstpreset", "", ".txt"};
        return kExtensions[byte() % (sizeof(kExtensions) / sizeof(kExtensions[0]))];
    }

  private:
    const uint8_t *myData;
    size_t mySize;
    size_t myAt = 0;
};

// The fixture: Root (the preset folder) and Outside beside it, which links back into Root.
class Fixture {
  public:
    explicit Fixture(const TempFolder &inTemp)
        : myBase(inTemp.path()), myRoot(inTemp.makeFolder("Root")), myOutside(inTemp.makeFolder("Outside")) {
        myPath.push_back(myRoot);
        addFile(myOutside / "far.kpr", "far");
        link(myRoot, myOutside / "home");
    }

    const fs::path &root() const { return myRoot; }
    const fs::path &base() const { return myBase; }
    const std::map<fs::path, std::string> &files() const { return myFiles; }

    void step(Input &ioInput) {
        const fs::path here = myPath.back();
        switch (ioInput.byte() % 10) {
        case 0: { // a folder, and into it
            const fs::path folder = here / ioInput.name();
            std::error_code error;
            if (fs::create_directory(folder, error) && myPath.size() < kMaxDepth)
                myPath.push_back(folder);
            break;
        }
        case 1: { // a small file
            const std::string name = ioInput.name();
            const fs::path file = here / (name + ioInput.extension());
            std::string content;
            for (int n = ioInput.byte() % 24; n > 0; --n)
                content += char(ioInput.byte());
            addFile(file, content);
            break;
        }
        case 2: // back up
            if (myPath.size() > 1)
                myPath.pop_back();
            break;
        case 3: // a link back to the root
            link(myRoot, here / ioInput.name());
            break;
        case 4: { // a link to a folder above, the fixture's base (which holds the tree) included
            const size_t up = ioInput.byte() % (myPath.size() + 1);
            link(up == myPath.size() ? myBase : myPath[up], here / ioInput.name());
            break;
        }
        case 5: // a link out
            link(myOutside, here / ioInput.name());
            break;
        case 6: { // a shortcut to the root or to the far file
            const fs::path target = ioInput.byte() % 2 ? myRoot : myOutside / "far.kpr";
            link(target, here / (ioInput.name() + ".lnk"));
            break;
        }
        case 7: { // deep nesting
            fs::path folder = here;
            for (int n = 1 + ioInput.byte() % 16; n > 0; --n)
                folder /= "d";
            std::error_code error;
            fs::create_directories(folder, error);
            break;
        }
        case 8: // a big preset
            addFile(here / (ioInput.name() + ".kpr"), std::string(kBigFileBytes, 'b'));
            break;
        default: { // a link to a file, or to nothing
            const fs::path target = ioInput.byte() % 2 ? myOutside / "far.kpr" : myBase / "missing";
            link(target, here / (ioInput.name() + ".kpr"));
            break;
        }
        }
    }

  private:
    void addFile(const fs::path &inFile, const std::string &inContent) {
        std::error_code error;
        if (fs::symlink_status(inFile, error).type() != fs::file_type::not_found)
            return;
        std::ofstream(inFile, std::ios::binary) << inContent;
        const fs::path real = fs::canonical(inFile, error);
        if (!error)
            myFiles[real] = inContent;
    }
    static void link(const fs::path &inTarget, const fs::path &inLink) {
        std::error_code error;
        fs::create_symlink(inTarget, inLink, error);
    }

    fs::path myBase, myRoot, myOutside;
    std::vector<fs::path> myPath; // the folders stepped into, the root first
    std::map<fs::path, std::string> myFiles;
};

// The system's path of a file object.
std::string nativeOf(const AM_FileObject &inObject) {
    return AM_Platform::toSystemPath(AM_Platform::toNativePath(inObject.path().chars()));
}

bool isBelow(const fs::path &inPath, const fs::path &inFolder) {
    const std::string path = inPath.string(), folder = inFolder.string() + "/";
    return path.compare(0, folder.size(), folder) == 0;
}

// The whole file read through the item, as the browser loads a preset.
bool readItem(const PresetListItem &inItem, std::string &outText) {
    AM_File file(inItem.myFile->path());
    int64_t size = 0;
    if (file.open(0) != 0)
        return false;
    if (file.size(size) != 0 || size < 0 || size > int64_t(2 * kBigFileBytes)) {
        file.close();
        return false;
    }
    outText.assign(static_cast<size_t>(size), '\0');
    uint32_t read = 0;
    const bool ok =
        size == 0 || (file.readBytes(outText.data(), uint32_t(size), read) == 0 && int64_t(read) == size);
    file.close();
    return ok;
}

void checkFolder(const Fixture &inFixture, PresetFolder &ioFolder) {
    const std::string folder = nativeOf(*ioFolder.myFile);
    std::error_code error;
    size_t entries = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++entries;
    ioFolder.loadItems(3); // every entry
    size_t items = 0;
    for (PresetListItem *item = ioFolder.myItems; item; item = item->myNext, ++items) {
        std::string text = nativeOf(*item->myFile);
        while (text.size() > 1 && text.back() == '/')
            text.pop_back(); // a folder's
        const fs::path path = text;
        std::error_code missing;
        const fs::path real = fs::canonical(path, missing);
        // An entry of this folder, one name; or the target of one of its shortcuts.
        const bool entry = path.parent_path() == fs::path(folder).parent_path();
        check(entry || (!missing && isBelow(real, inFixture.base())));
        if (missing || !fs::is_regular_file(real))
            continue;
        check(isBelow(real, inFixture.base()));
        std::string content;
        if (readItem(*item, content)) {
            const auto written = inFixture.files().find(real);
            check(written != inFixture.files().end() && written->second == content);
        }
    }
    check(error || items == entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    (void)installed;
    TempFolder temp;
    Fixture fixture(temp);
    Input input(inData, inSize);
    for (int step = 0; step < kMaxSteps && !input.done(); ++step)
        fixture.step(input);

    size_t realFolders = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(fixture.base(), error), end; !error && it != end;
         it.increment(error))
        realFolders += it->is_directory(error) && !it->is_symlink(error) ? 1 : 0;

    const AM_String rootPath(AM_Platform::fromNativeSeparators(fixture.root().string()).c_str());
    std::unique_ptr<PresetFolder> root(new PresetFolder(new AM_Directory(rootPath), 0, "Presets"));
    root->scanSubFolders(root->myFile, nullptr, 1);

    std::set<fs::path> seen;
    for (PresetFolder *folder = root.get(); folder; folder = folder->myNext) {
        std::error_code missing;
        const fs::path real = fs::canonical(nativeOf(*folder->myFile), missing);
        check(!missing && isBelow(real, fixture.base()));
        check(seen.insert(real).second); // each real folder once
        checkFolder(fixture, *folder);
    }
    check(seen.size() <= realFolders);
    return 0;
}
