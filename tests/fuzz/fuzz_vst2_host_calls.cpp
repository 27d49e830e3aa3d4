// Arbitrary bytes as the calls a VST 2.4 host makes into the real plug-in: the first byte picks the
// edition (by the library's file name, as hosts do), every following group of bytes one call with
// well-formed arguments (buffers of the sizes the format gives): rate and block size, suspend and
// resume, blocks with and without notes, parameters set, read and shown, programs, the state chunk
// taken and handed back, and the informational calls. Nothing crashes, every output sample is
// finite, and a chunk handed back gives the same chunk again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TempFolder.h"

#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/abi/Vst2Abi.h"

namespace {

// Drops every log piece. One static instance serves all runs, because setLogSink is given only its
// address.
class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
void silentConsole(std::string_view, void *) {}

// Answers the two opcodes that need a real value and gives 0 to the rest. It never writes through
// the pointer argument, so a call that expects a filled buffer gets its buffer back untouched.
intptr_t hostCallback(vst2::AEffect *, int32_t inOpcode, int32_t, intptr_t, void *, float) {
    switch (inOpcode) {
    case vst2::HostOp::kVersion:
        return vst2::kVstVersion;
    case vst2::HostOp::kGetCurrentProcessLevel:
        return vst2::ProcessLevel::kRealtime;
    default:
        return 0;
    }
}

// Indexed by the first input byte modulo 5: byte 7 gives 7 % 5 = 2, so KRev.so. The divisor is
// written out where the table is used, so a name added here needs it raised too.
constexpr const char *kFiles[] = {"Kestrel2.so", "Pipit.so", "KRev.so", "Kestrelize.so", "KestrelVX.so"};
constexpr float kRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
// Both the largest block drawn and the length of each channel buffer. Frame counts come from 1 +
// word % 4096, hence 1 to 4096, which just fits the buffers.
constexpr int kMaxBlock = 4096;

// Reads the input a byte at a time; past its end every byte is 0.
struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Consumes two bytes. If the input ends between them, the second reads as 0, so a call cut
    // short still has complete arguments.
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

// Ends in abort so that the fuzzer keeps the input as a failing case; the message on stderr tells
// which check it was.
void fail(const char *inWhat) {
    std::fprintf(stderr, "%s\n", inWhat);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static TempFolder folders;
    // The initialiser of a function-local static runs once per process, so the sinks, the
    // environment and the lib folder are ready before the first plug-in is made and are not set up
    // again.
    static const bool set = [] {
        AM_STD::setLogSink(&sink);
        AM_Console::setSink(&silentConsole, nullptr);
        for (const char *name : {"KESTREL_PROGRAM_FILES", "KESTREL_DOCUMENTS", "KESTREL_PUBLIC_DOCUMENTS",
                                 "KESTREL_DESKTOP"})
            ::setenv(name, folders.file(name).c_str(), 1);
        folders.makeFolder("lib");
        return true;
    }();
    (void)set;
    Reader in{inData, inSize};
    // Set anew on every run, before vst2PluginMain, because the edition follows from the file name
    // at the time the plug-in is made.
    AM_Platform::overrideModulePath(folders.file(std::string("lib/") + kFiles[in.byte() % 5]));
    vst2::AEffect *effect = vst2PluginMain(&hostCallback);
    if (!effect)
        fail("no effect");
    // Wraps the C-style dispatcher so that a call names only the arguments its opcode uses; the
    // others go in as zero or null.
    auto dispatch = [&](int32_t inOp, int32_t inIndex = 0, intptr_t inValue = 0, void *inPtr = nullptr,
                        float inOpt = 0.0f) { return effect->dispatcher(effect, inOp, inIndex, inValue, inPtr, inOpt); };
    // Every run starts from the same state, open, 44100 Hz, blocks of 512 and resumed, so what an
    // input does depends on its bytes and not on a setting left by the previous run.
    dispatch(vst2::Op::kOpen);
    dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(vst2::Op::kSetBlockSize, 0, 512);
    dispatch(vst2::Op::kMainsChanged, 0, 1);

    std::vector<float> buffers[4];
    for (auto &buffer : buffers)
        buffer.assign(kMaxBlock, 0.0f);
    float *inputs[2] = {buffers[0].data(), buffers[1].data()};
    float *outputs[2] = {buffers[2].data(), buffers[3].data()};
    char text[256];
    std::string chunk;
    // Stops at the end of the input or after 64 calls, which bounds the time one long input can
    // take.
    for (int calls = 0; in.more() && calls < 64; ++calls) {
        const uint8_t op = in.byte();
        // Values 0 to 12 have their own case and 13 falls to the default.
        switch (op % 14) {
        case 0: // a rate change between suspend and resume
            dispatch(vst2::Op::kMainsChanged, 0, 0);
            dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, kRates[in.byte() % 6]);
            dispatch(vst2::Op::kMainsChanged, 0, 1);
            break;
        case 1:
            dispatch(vst2::Op::kSetBlockSize, 0, 1 + in.word() % kMaxBlock);
            break;
        case 2:
        case 3: { // a block, with a note on or off at some frame
            // Drawn from the full buffer size and not from the last kSetBlockSize, so a block can
            // be longer than the size announced: 4096 frames may follow an announced 512.
            const int frames = 1 + in.word() % kMaxBlock;
            vst2::VstMidiEvent note{};
            note.type = vst2::EventType::kMidi;
            note.byteSize = sizeof note;
            // One byte modulo the block length, so the event lies inside the block and at frame
            // 255 at the latest.
            note.deltaFrames = in.byte() % frames;
            // As 14 is even, op has the parity of its case: case 3 sends a note-on (0x90) and case
            // 2 a controller change (0xB0). Op 17 gives 17 % 14 = 3, a note-on. In MIDI a note-on
            // with velocity 0 counts as a note-off.
            note.midiData[0] = char(op % 2 ? 0x90 | (in.byte() % 16) : 0xB0 | (in.byte() % 16));
            note.midiData[1] = char(in.byte() & 0x7F);
            note.midiData[2] = char(in.byte() & 0x7F);
            // The list holds a pointer to note, and both stay in scope until processReplacing has
            // returned, so a plug-in may keep the pointer until it renders the block.
            vst2::VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<vst2::VstEvent *>(&note);
            dispatch(vst2::Op::kProcessEvents, 0, 0, &events);
            for (int i = 0; i < frames; ++i)
                inputs[0][i] = inputs[1][i] = float(0.5 * std::sin(0.07 * i));
            effect->processReplacing(effect, inputs, outputs, frames);
            // Looks at the frames just asked for and no further; the rest of each buffer still
            // holds samples of earlier, longer blocks.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    if (!std::isfinite(outputs[c][i]))
                        fail("a sample is not finite");
            break;
        }
        case 4:
            // The guard keeps the modulo from dividing by zero. The value is a byte over 255, so
            // 51 gives 0.2 and both ends of 0..1 can be reached.
            if (effect->numParams > 0)
                effect->setParameter(effect, in.word() % effect->numParams, float(in.byte()) / 255.0f);
            break;
        case 5:
            if (effect->numParams > 0) {
                const int32_t index = in.word() % effect->numParams;
                const float value = effect->getParameter(effect, index);
                // Written as a negated range test so that NaN fails too; value < 0 || value > 1
                // would let it pass.
                if (!(value >= 0.0f && value <= 1.0f))
                    fail("a parameter reads outside 0..1");
                for (int32_t textOp : {vst2::Op::kGetParamName, vst2::Op::kGetParamLabel, vst2::Op::kGetParamDisplay}) {
                    std::memset(text, 0, sizeof text);
                    dispatch(textOp, index, 0, text);
                    if (std::strlen(text) >= sizeof text)
                        fail("a parameter text runs past its buffer");
                }
            }
            break;
        case 6:
            // An effect without programs gets modulus 1, hence program 0, in place of a division
            // by zero.
            dispatch(vst2::Op::kSetProgram, 0, in.byte() % (effect->numPrograms > 0 ? effect->numPrograms : 1));
            break;
        case 7: {
            std::memset(text, 0, sizeof text);
            dispatch(vst2::Op::kGetProgramName, 0, 0, text);
            std::string name = std::string("fuzz") + char('A' + in.byte() % 26);
            dispatch(vst2::Op::kSetProgramName, 0, 0, name.data());
            break;
        }
        case 8: { // the chunk taken, handed back, and taken again unchanged
            void *data = nullptr;
            const bool preset = in.byte() % 2;
            // Index 1 asks for the current program alone and 0 for the whole bank. The call
            // returns the size and puts the address of the plug-in's own memory into data.
            const intptr_t size = dispatch(vst2::Op::kGetChunk, preset ? 1 : 0, 0, &data);
            if (size <= 0 || !data)
                break;
            // Copied before anything else is called, since the next kGetChunk may reuse the
            // plug-in's memory and the comparison would then be of a block with itself.
            chunk.assign(static_cast<const char *>(data), size_t(size));
            dispatch(vst2::Op::kSetChunk, preset ? 1 : 0, intptr_t(chunk.size()), chunk.data());
            data = nullptr;
            const intptr_t again = dispatch(vst2::Op::kGetChunk, preset ? 1 : 0, 0, &data);
            if (again != size || std::memcmp(data, chunk.data(), size_t(size)) != 0)
                fail("a chunk handed back does not come back the same");
            break;
        }
        case 9: { // a chunk of the input's own bytes
            // At most 255 bytes, and 0 is allowed. Where the input ends early the rest is filled
            // with zeros, so the buffer really holds the size it is announced with.
            const size_t length = in.byte();
            std::string bytes;
            for (size_t i = 0; i < length; ++i)
                bytes.push_back(char(in.byte()));
            dispatch(vst2::Op::kSetChunk, in.byte() % 2, intptr_t(bytes.size()), bytes.data());
            break;
        }
        case 10:
            dispatch(vst2::Op::kStartProcess);
            dispatch(vst2::Op::kStopProcess);
            break;
        case 11:
            dispatch(vst2::Op::kSetBypass, 0, in.byte() % 2);
            break;
        case 12: {
            std::memset(text, 0, sizeof text);
            for (int32_t infoOp : {vst2::Op::kGetEffectName, vst2::Op::kGetVendorString, vst2::Op::kGetProductString})
                dispatch(infoOp, 0, 0, text);
            char canDo[] = "receiveVstEvents";
            dispatch(vst2::Op::kCanDo, 0, 0, canDo);
            dispatch(vst2::Op::kGetTailSize);
            dispatch(vst2::Op::kGetPlugCategory);
            dispatch(vst2::Op::kGetVstVersion);
            break;
        }
        default:
            // Types a whole number from -1000 to 64535 into a parameter: a word of 1500 becomes
            // the text 500.
            if (effect->numParams > 0) {
                char value[32];
                std::snprintf(value, sizeof value, "%d", int(in.word()) - 1000);
                dispatch(vst2::Op::kString2Parameter, in.word() % effect->numParams, 0, value);
            }
            break;
        }
    }
    // Suspends before closing. In VST 2 kClose makes the effect free itself, so nothing may touch
    // it afterwards.
    dispatch(vst2::Op::kMainsChanged, 0, 0);
    dispatch(vst2::Op::kClose);
    return 0;
}
