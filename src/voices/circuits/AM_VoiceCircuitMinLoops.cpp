// The cut-down synthesizer's voice loops (polyphonic, single, low/high) and the rendering of one
// voice span: its modulation sources, the matrix and the children run with the voice's state.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/AM_SharedRandom.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/circuits/VoiceCircuitFrame.h"

namespace {

// These kinds go to the same logOnce as the arpeggiator's kLogNoReceiver, which is 20. New kinds
// added here have to stay clear of that number.
enum MinLoopLogKind : int {
    kLogMinHanging,
    kLogGate,
    kLogSameNote,
    kLogUnmapped,
    kLogErase,
    kLogLowHigh,
    kLogReleasing
};

// Whether a voice renders twice in this block (up to its event and after it): such a block
// renders on the audio thread, so that the sums keep their order.
bool anySplitVoice(AM_VoiceCircuitMin &inSelf, int inCount) {
    for (int v = 0; v < inSelf.voiceCount(); ++v) {
        const MinVoiceData &r = inSelf.voice(v);
        // An event at chunk 0 doesn't split the voice, because nothing is rendered before it. Nor
        // does an event on a fading or idle voice, because minVoicePass renders the part before an
        // event only while playing is 1. With 8 chunks in the call, a sounding voice with its
        // event at 3 renders spans of 3 and 5.
        if (r.chunksTillNextEvent > 0 && r.chunksTillNextEvent < inCount && r.playing == 1)
            return true;
    }
    return false;
}

// The new last voice after the last one went idle, by note priority; -1 when none sounds.
int chooseLastVoice(AM_VoiceCircuitMin &inSelf, int inPrior) {
    int best = -1;
    for (int v = 0; v < inSelf.voiceCount(); ++v) {
        const MinVoiceData &r = inSelf.voice(v);
        if (r.playing != 1)
            continue;
        if (best < 0) {
            best = v;
            continue;
        }
        const MinVoiceData &b = inSelf.voice(best);
        // Priority 1 prefers the lowest key, 2 the highest, and other values the highest stack
        // index. The comparisons are strict, so on a tie the lower voice number stays.
        const bool better = inPrior == 1   ? r.nextNoteKey1 < b.nextNoteKey1
                            : inPrior == 2 ? r.nextNoteKey1 > b.nextNoteKey1
                                           : r.stackIndex > b.stackIndex;
        if (better)
            best = v;
    }
    return best;
}

// Release for voices whose held flag is tracked. The voice keeps playing at 1 and goes on
// rendering its release. Clearing held lets the block-end loop count chunksSinceGateOff upward,
// and setting that to 1 at once makes it non-zero, which is how poly2 mapping recognises a
// released voice.
void releaseHeld(AM_VoiceCircuitMin &inSelf, AM_RenderContext *inContext, int inVoice) {
    MinVoiceData &r = inSelf.voice(inVoice);
    inSelf.releaseVoice(inContext, inVoice);
    r.held = 0;
    r.chunksSinceGateOff = 1;
}

} // namespace

void renderLoopSpan(AM_VoiceCircuitMin &inSelf, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
                    int inVoice, int inStart, int inCount, bool inPost) {
    if (inCount <= 0)
        return;
    // The caller's entry is shared by every voice of the pass, so the voice byte is set on a copy.
    ModuleProcessContext entry = *inEntry;
    entry.object = &inSelf;
    entry.data = inSelf.circuitData();
    entry.voice = uint8_t(inVoice);
    int start = inStart, count = inCount;
    if (inPost && inVoice < kMinVoicesMax) {
        // State 1 means the span can be posted, and the voice is then not yet rendered when this
        // function returns. In other states the posted spans are collected first and this one
        // renders on the calling thread.
        if (inSelf.workerState(inVoice) == 1) {
            inSelf.postVoiceToWorker(&start, &count, &entry, inContext);
            return;
        }
        inSelf.collectWorkers(inContext); // never two spans of one voice at once
    }
    MinVoiceCircuitRenderVoice(&start, &count, &entry, inContext);
}

// --- voice helpers -------------------------------------------------------------------------------

float AM_VoiceCircuitMin::nextAlternate(bool inFlip) {
    // The sign lives in the circuit state and not in a voice, so successive notes alternate
    // whichever voices they land on. The polyphonic loop flips once per scheduler record, the
    // single and low/high loops once per voice started.
    MinCircuitState *state = circuitState();
    if (inFlip)
        state->alternateSign = -state->alternateSign;
    return state->alternateSign;
}

// Expects nextNoteKey1, noteVelocity and stackIndex to be filled in already by the loop's
// scheduler drain. It turns them into pitch, velocity, gate and glide, and leaves held and
// chunksSinceGateOff to the caller.
void AM_VoiceCircuitMin::startNote(AM_RenderContext *inContext, int inVoice, bool inGlide,
                                   bool inFlipAlternate, bool inSendEvent) {
    using namespace VoiceArithmetic;
    MinVoiceParams &p = *params();
    MinCircuitState &state = *circuitState();
    MinVoiceData &r = voice(inVoice);
    // Read before playing is set to 1 below, because the choice between kContinue and kStart
    // depends on the state the note found.
    const bool wasSounding = r.playing == 1;
    const KeyPitch key = pitchOfKey(r.nextNoteKey1, VoiceCircuitFrame::tuningOf(p), inVoice);
    r.keyIndex = key.keyIndex;
    r.pitch = r.pitch2 = key.pitch;
    r.velocity = velocityOf(r.noteVelocity);
    r.pressure = state.keyPressure[key.tableIndex];
    VoiceArithmetic::openGate(r);
    r.playing = 1;
    // The polyphonic loop passes false here: it has already given the whole stack one value while
    // draining, and a flip per voice would split the stack.
    if (inFlipAlternate)
        r.alternate = nextAlternate(true);
    r.random = 2.0f * (AM_SharedRandom::nextOneToTwo() - 1.0f) - 1.0f;
    const int voicing = std::clamp(p.voicing, 1, 8);
    // Spreads the stack evenly from 1 down to -1. With voicing 4, stack indices 0 to 3 give 1,
    // 1/3, -1/3 and -1. A voicing of 1 gives 1 and avoids dividing by zero.
    r.spread = voicing > 1 ? 1.0f - 2.0f * float(r.stackIndex) / float(voicing - 1) : 1.0f;
    // The glide starts from the last voice's pitch as it was when the block began, so all members
    // of a stack glide from the same place, even if that voice has been rendered or restarted
    // since.
    startGlide(r, inGlide && (p.porta > 0.0f || p.porta2 > 0.0f), state.blockStartPitch, p.portaRange);
    if (inSendEvent) {
        const int event = p.continuousEnv == 1 && wasSounding ? VoiceEvent::kContinue : VoiceEvent::kStart;
        sendVoiceEventTo(inContext, inVoice, event, r.velocity, r.pitch);
    }
}

// Starts the gate's fall but leaves playing as it is. A sounding voice that is released therefore
// keeps rendering until its children report silence in MinVoiceCircuitRenderVoice; the countdown
// alone doesn't make it idle.
void AM_VoiceCircuitMin::releaseVoice(AM_RenderContext *inContext, int inVoice) {
    MinVoiceData &r = voice(inVoice);
    r.gateStep = VoiceArithmetic::kReleaseStep;
    r.countdown = VoiceArithmetic::kReleaseCountdown;
    sendVoiceEventTo(inContext, inVoice, VoiceEvent::kRelease, r.velocity, r.pitch);
}

// Unlike a release, this sets playing to 2, so the voice goes idle as soon as its gate countdown
// ends, whether or not the children are silent.
void AM_VoiceCircuitMin::stealVoice(AM_RenderContext *inContext, int inVoice, int inCountdown) {
    MinVoiceData &r = voice(inVoice);
    r.playing = 2;
    r.gateStep = VoiceArithmetic::kStealStep;
    r.countdown = inCountdown;
    sendVoiceEventTo(inContext, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
}

void AM_VoiceCircuitMin::releaseHangingNotes() {
    MinCircuitState *state = circuitState();
    // With the pedal down, a sounding voice whose key is up is expected, so nothing counts as
    // hanging.
    if (state->pedal != 0)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        MinVoiceData &r = voice(v);
        // The noteVelocity test leaves out voices already released, which would otherwise be
        // released again in each block while their tail sounds.
        if (r.playing == 1 && r.noteVelocity != 0 &&
            state->keyDown[VoiceArithmetic::clampKey(r.nextNoteKey1)] == 0) {
            // Only schedules the release: velocity 0 with an event at chunk 0 reads as a note-off.
            // The loops call this after their voice pass, so the pass of the next block carries it
            // out.
            r.noteVelocity = 0;
            r.chunksTillNextEvent = 0;
            logOnce(kLogMinHanging, "Found a hanging note. Releasing it!");
        }
    }
}

// --- one voice span ------------------------------------------------------------------------------

void MinVoiceCircuitRenderVoice(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    using namespace VoiceArithmetic;
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    const int v = std::min<int>(inEntry->voice, self.voiceCount() - 1);
    const int s = *inStart, n = *inCount;
    if (n <= 0)
        return;
    MinVoiceParams &p = *self.params();
    MinCircuitState &state = *self.circuitState();
    MinVoiceData &r = self.voice(v);
    AM_RenderContext *ctx = inContext;
    const int first = p.firstOutput, u = self.getNumModOutputs();
    // Positions count control values, four per chunk. A span with start 2 and 3 chunks covers
    // positions 8 to 19, and P is 19, its last.
    const int P = 4 * (s + n) - 1;
    // At most eight rows are written here. The ninth output belongs to the arpeggiator's loop,
    // which fills it itself.
    const int rowsWritten = std::min(u, 8);
    // If the rows don't fit into the context's control values, the voice still renders and its
    // gate, glide and pressure still advance; just the modulation sources stay unwritten.
    const bool rowsOk = ctx->controlValues && first > 0 && first + rowsWritten <= ctx->controlRowCount;
    float *rows[8] = {};
    if (rowsOk)
        for (int k = 0; k < rowsWritten; ++k)
            rows[k] = ctx->controlValues + (first + k) * kControlValuesPerBlock;
    static const float kZeros[kControlValuesPerBlock] = {};
    const float *wheel = kMinPitchWheelRow < ctx->controlRowCount && ctx->controlValues
                             ? ctx->controlValues + kMinPitchWheelRow * kControlValuesPerBlock
                             : kZeros;

    // The sources at the span's last position, then the matrix.
    const float E = float(wheel[4 * s] < 0.0f ? p.bendDown : p.bendUp) / 64.0f;
    const float d = u >= 6 ? p.stack[std::clamp(r.stackIndex, 0, 7)] : 0.0f;
    // Key-follow units: pitch 64 gives 0 and pitch 76 without detune gives 12/64 = 0.1875. These
    // are the target pitches without glide. They stand at P while the matrix is applied, and the
    // loop below then overwrites them with the gliding values.
    const float F = (d + r.pitch - 64.0f) / 64.0f, G = (d + r.pitch2 - 64.0f) / 64.0f;
    // Counts the modulation outputs that come after this circuit's own, up to the 32 that savedMod
    // holds. Their rows are shared by all voices, so each voice puts back its own last values
    // before the matrix and saves them again after its children have run.
    const int later = std::clamp(ctx->modOutputCount - first - u, 0, kMinSavedMod);
    if (rowsOk) {
        rows[0][P] = r.gate;
        rows[1][P] = r.velocity;
        rows[2][P] = r.pressure;
        if (u >= 4)
            rows[3][P] = E * wheel[P] + F;
        if (u >= 5)
            rows[4][P] = E * wheel[P] + G;
        for (int k = 0; k < later; ++k)
            if (first + u + k < ctx->controlRowCount)
                ctx->controlValues[(first + u + k) * kControlValuesPerBlock + P] = r.savedMod[k];
    }
    // The matrix is applied for this voice and undone by restoreMatrix after the children. A
    // return added between the two would leave this voice's modulation in place for the next one.
    AM_CircuitObject::applyMatrix(self.getSecondIndex(), s, n, ctx);
    // Shifts the key range of -12 to 127 to 0 to 139, so key 60 becomes 72.
    ctx->voiceKey = std::clamp(r.keyIndex + 12, 0, 139);
    ctx->voiceVelocity = int32_t(r.velocity * 127.0f);
    // Glides in key-follow units; the stack detune rides on both.
    const bool rateMode = p.portaMode == 1;
    const float spp = ctx->inverseSampleRate;
    GlideRamp glide1 = glideSpan(r.glideStart, r.pitch, r.glide, p.porta, rateMode, n, spp);
    // The second glide time is the first plus an offset, held at zero or above: porta 0.3 with
    // porta2 -0.5 gives 0.
    GlideRamp glide2 =
        glideSpan(r.glideStart2, r.pitch2, r.glide2, std::max(0.0f, p.porta + p.porta2), rateMode, n, spp);
    // Detune is added to the local ramps after they are computed, so it shifts the whole glide by
    // a constant amount and doesn't change the voice's start or target pitch.
    glide1.value += d / 64.0f;
    glide2.value += d / 64.0f;
    // Pressure moves toward the key's present value in equal steps across the span instead of
    // jumping at the block border.
    const float step = pressureStep(r.pressure, state.keyPressure[clampKey(r.keyIndex)], n);
    float pressure = r.pressure, gate = r.gate, gateStep = r.gateStep;
    for (int j = 4 * s; j <= P; ++j) {
        pressure += step;
        if (rowsOk) {
            rows[2][j] = pressure;
            rows[0][j] = gate;
            if (u >= 4)
                rows[3][j] = E * wheel[j] + glide1.value;
            if (u >= 5)
                rows[4][j] = E * wheel[j] + glide2.value;
            rows[1][j] = r.velocity;
            if (u >= 6) {
                rows[5][j] = r.alternate;
                if (u >= 7)
                    rows[6][j] = r.random;
                if (u >= 8)
                    rows[7][j] = r.spread;
            }
        }
        glide1.value += glide1.increment;
        glide2.value += glide2.increment;
        // Keeps the gate from going below zero. A gate of 0.1 with a step of 0.25 becomes 0, and
        // clearing the step as well holds it there for the rest of the span.
        if (gate - gateStep < 0.0f) {
            self.logOnce(kLogGate, "gate < 0, GateDec %.7f", gateStep);
            gate = 0.0f;
            gateStep = 0.0f;
        } else {
            gate -= gateStep;
        }
    }
    r.pressure = pressure;
    r.gate = gate;
    r.gateStep = gateStep;
    // A mark of 0 means the countdown has ended. A stolen voice becomes idle here, yet its
    // children still run for this span; the next pass then skips it. The same mark goes into the
    // gate's row mark below.
    const int32_t gateMark = VoiceArithmetic::countDownGate(r, n, VoiceArithmetic::kHeldCountdown);
    if (gateMark == 0) {
        if (r.playing == 2)
            r.playing = 0;
        r.gate = 0.0f;
    }
    if (rowsOk && ctx->rowMarks) {
        ctx->rowMarks[first] = gateMark;
        for (int k = 1; k < rowsWritten; ++k)
            ctx->rowMarks[first + k] = 1;
    }
    // The children with this voice's state; entry pointers moved and restored.
    // A worker renders with its own copies of the child entries.
    CircuitData *data = inEntry->data ? static_cast<CircuitData *>(inEntry->data) : self.circuitData();
    const int stride = p.voiceStride;
    // Silence is handed down the chain: each child starts with the flag its predecessor left, and
    // what it leaves goes to the next. The state after the last child that ran decides whether the
    // voice is finished. The flag is cleared after each child because the entry is used for other
    // voices too.
    bool finished = false;
    for (int i = 0; i < data->runCount; ++i) {
        ModuleProcessContext &child = data->entries[data->runOrder[i]];
        if (restsUnread(child, *ctx))
            continue;
        VoiceCircuitFrame::runOnVoice(child, v, stride, [&] {
            if (finished)
                child.flags |= ModuleEntryFlag::kVoiceSilent;
            int start = s, count = n;
            // A child in a crossfade has to go through runCircuitChild, even if it is switched
            // off. Without a fade, a child that is on is called directly, and one that is off is
            // passed over and leaves the silent flag as it came.
            if (child.fadeCounter() != 0)
                AM_CircuitObject::runCircuitChild(&start, &count, &child, ctx);
            else if (child.isOn())
                child.process(&start, &count, &child, ctx);
            finished = (child.flags & ModuleEntryFlag::kVoiceSilent) != 0;
            child.flags &= ~ModuleEntryFlag::kVoiceSilent;
        });
    }
    // This is how a released voice ends: the chain reports silence and the voice becomes idle,
    // free for the next note.
    if (finished)
        r.playing = 0;
    AM_CircuitObject::restoreMatrix(self.getSecondIndex(), ctx);
    if (rowsOk)
        for (int k = 0; k < later; ++k)
            if (first + u + k < ctx->controlRowCount)
                r.savedMod[k] = ctx->controlValues[(first + u + k) * kControlValuesPerBlock + P];
}

// Runs the free-running children once, on the last voice's state, so that they advance on the
// calling thread. Children that are switched off or in a crossfade are left out.
void MinVoiceCircuitRenderIdleModulations(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                          AM_RenderContext *inContext) {
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    const int v = std::clamp(inContext->lastVoice, 0, self.voiceCount() - 1);
    CircuitData *data = self.circuitData();
    const int stride = self.params()->voiceStride;
    for (int i = 0; i < data->runCount; ++i) {
        ModuleProcessContext &child = data->entries[data->runOrder[i]];
        if (!child.object || !child.object->isFreeRunning() || !child.isOn() || child.fadeCounter() != 0)
            continue;
        int start = *inStart, count = *inCount;
        VoiceCircuitFrame::runOnVoice(child, v, stride,
                                      [&] { child.process(&start, &count, &child, inContext); });
    }
}

// --- the polyphonic loop -------------------------------------------------------------------------

void MinVoiceCircuitProcMT(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    MinVoiceParams &p = *self.params();
    MinCircuitState &state = *self.circuitState();
    note_scheduler &scheduler = self.scheduler();
    const int s0 = *inStart, n = *inCount, V = self.voiceCount();
    const int c = std::clamp(p.voicing, 1, 8);
    int L = std::clamp(inContext->lastVoice, 0, V - 1);
    state.blockStartPitch = VoiceArithmetic::currentPitch(self.voice(L));
    VoiceCircuitFrame::clearSpan(inContext, s0, n);

    scheduler.drainBlock(unsigned(n * kChunkSamples), [&](const NoteNode *record) {
        // Scheduler voices map to slots in reverse order: with a polyphony of 8, scheduler voice 0
        // takes slot 7. A slot is a stack of c neighbouring voices.
        int t = scheduler.polyphony - 1 - record->voice;
        if (p.effectiveMode == MinVoiceMode::kPoly2) {
            // Poly2 ignores the scheduler's voice and searches the slots by the first voice of
            // each stack. A slot sounding the same key wins, then the released slot with the
            // nearest key, then the nearest idle one. If none fits, the reversed mapping above
            // stays.
            int found = -1, released = -1, idle = -1, idleDistance = 128;
            for (int j = 0; j < scheduler.polyphony && j * c < V && found < 0; ++j) {
                const MinVoiceData &g = self.voice(j * c);
                // A voice with an event due in this block may have been taken by an earlier record
                // of the same drain, so it isn't offered again.
                if (g.chunksTillNextEvent < n)
                    continue;
                const int distance = std::abs(g.nextNoteKey1 - record->key);
                if (g.playing == 1 && g.nextNoteKey1 == record->key) {
                    found = j;
                    self.logOnce(kLogSameNote, "found same note!");
                } else if (g.playing == 1 && g.chunksSinceGateOff != 0) {
                    if (released < 0 ||
                        distance < std::abs(self.voice(released * c).nextNoteKey1 - record->key))
                        released = j;
                } else if (g.playing == 0 && released < 0 && distance < idleDistance) {
                    idle = j;
                    idleDistance = distance;
                }
            }
            const int chosen = found >= 0 ? found : released >= 0 ? released : idle;
            if (chosen >= 0)
                t = chosen;
            else
                self.logOnce(kLogUnmapped, "couldn't map voice...?!?");
        }
        // One note's stack shares one Alternate value, whichever member starts first.
        const float alternate = self.nextAlternate(true);
        for (int j = 0; j < c; ++j) {
            // With voicing 4, slot 2 covers voices 8 to 11. A number outside the voice range falls
            // back to voice 0.
            int v = c * t + j;
            if (v < 0 || v >= V)
                v = 0;
            MinVoiceData &r = self.voice(v);
            r.alternate = alternate;
            r.stackIndex = j;
            r.nextNoteKey1 = r.nextNoteKey2 = record->key;
            r.noteVelocity = record->velocity;
            // Sample time is cut down to whole chunks, so a note starts at the beginning of the
            // chunk it falls in. If two records reach the same voice in one block, the later one
            // replaces the earlier.
            r.chunksTillNextEvent = record->time / kChunkSamples;
        }
    });
    bool post = false;
    // The free-running children run here before any voice span can be posted. Spans are posted
    // only when the workers are usable and no voice splits in this block.
    if (p.multiCore) {
        bool any = false;
        for (int v = 0; v < V; ++v)
            any |= self.voice(v).playing == 1;
        if (any) {
            int start = s0, count = n;
            MinVoiceCircuitRenderIdleModulations(&start, &count, inEntry, inContext);
        }
        post = self.workersUsable(inContext) && !anySplitVoice(self, n);
    }

    minVoicePass(
        self, inEntry, inContext, s0, n, V, L, post,
        [&](MinVoiceData &r, int v, int e) {
            if (r.noteVelocity < 1) {
                if (r.playing != 0)
                    releaseHeld(self, inContext, v);
            } else if (r.playing != 1 || p.continuousEnv == 1) {
                // Reached by an idle voice, by a fading one whose delay has passed, and by a
                // sounding one in continuous-envelope mode, which is taken over without a fade.
                self.startNote(inContext, v, true, false, true);
                // Drops the previous note's saved modulation outputs so that the new note's first
                // matrix pass doesn't start from them.
                std::fill(std::begin(r.savedMod), std::end(r.savedMod), 0.0f);
                r.held = 1;
                r.chunksSinceGateOff = 0;
            } else { // still sounding: fade it, and start the note when it is silent
                r.playing = 2;
                VoiceArithmetic::fadeStolen(r);
                self.sendVoiceEventTo(inContext, v, VoiceEvent::kSteal, r.velocity, r.pitch);
                // With held at 0, the hanging-note check in the idle callback passes over the
                // voice while it fades.
                r.held = 0;
                // Puts the same event off by kStealDelay chunks, counted from its own position.
                // When it comes round again playing is no longer 1, so the note starts then. The
                // key and velocity wait in the voice record meanwhile.
                return std::max(e, 0) + VoiceArithmetic::kStealDelay;
            }
            return INT_MAX;
        },
        [&](MinVoiceData &r, int v) {
            // Catches a voice that is still held although the scheduler counts no sounding note on
            // its key. A pedalMode of 1 switches the check off.
            if (scheduler.pedalMode != 1 &&
                scheduler.soundingCount[VoiceArithmetic::clampKey(r.nextNoteKey1)] == 0 && r.held > 0) {
                self.logOnce(kLogReleasing, "releasing hanging note");
                releaseHeld(self, inContext, v);
            }
        });
    // Has to come before the code below: rendering can set playing to 0, and the choice of the
    // last voice reads it.
    if (post)
        self.collectWorkers(inContext);
    for (int v = 0; v < V; ++v) {
        MinVoiceData &r = self.voice(v);
        r.chunksSinceGateOff = r.held ? 0 : r.chunksSinceGateOff + n;
    }
    // The last voice changes only once it is idle. If no voice sounds, the old number stays, and
    // with it the pitch from which the next note glides.
    if (self.voice(L).playing == 0) {
        const int chosen = chooseLastVoice(self, p.prior);
        if (chosen >= 0)
            L = chosen;
    }
    inContext->lastVoice = L;
    self.releaseHangingNotes();
}

// --- mono and legato -----------------------------------------------------------------------------

void MinVoiceCircuitProcST(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    MinVoiceParams &p = *self.params();
    MinCircuitState &state = *self.circuitState();
    note_scheduler &scheduler = self.scheduler();
    const int s0 = *inStart, n = *inCount, V = self.voiceCount();
    const int c = std::clamp(p.voicing, 1, 8);
    const bool continuous = p.continuousEnv == 1;
    int L = std::clamp(inContext->lastVoice, 0, V - 1);
    // Continuous envelope keeps using the voices from 0 up, while the other case moves on from the
    // last voice with each new note.
    const int base = continuous ? 0 : L;
    state.blockStartPitch = VoiceArithmetic::currentPitch(self.voice(L));
    VoiceCircuitFrame::clearSpan(inContext, s0, n);

    bool legato = false, firstOn = true, offTaken = false, glideOn = true;
    uint32_t legatoVoices = 0;
    scheduler.drainBlock(unsigned(n * kChunkSamples), [&](const NoteNode *record) {
        const int32_t step = record->time / kChunkSamples;
        if (record->velocity > 0) {
            ++state.noteBalance;
            // The first note-on of the block decides for the whole block. It is legato if the base
            // voice still has a note and no note-off came before it in this block. In legato mode,
            // a note that isn't legato also starts without a glide.
            if (p.effectiveMode == MinVoiceMode::kLegato && firstOn) {
                legato = self.voice(base).noteVelocity != 0 && !offTaken;
                if (!legato)
                    glideOn = false;
            }
            firstOn = false;
            for (int j = 0; j < c; ++j) {
                // With 8 voices, voicing 2 and L at 2, a legato note reuses voices 2 and 3, and a
                // separate one takes 4 and 5, so the old note can fade while the new one starts.
                const int target = continuous ? j % V : legato ? (L + j) % V : (L + c + j) % V;
                MinVoiceData &r = self.voice(target);
                r.nextNoteKey1 = r.nextNoteKey2 = record->key;
                r.stackIndex = j;
                // Legato keeps the velocity already sounding. The minimum of 1 matters, because 0
                // would read as a note-off in the voice pass.
                r.noteVelocity = legato ? std::max(int32_t(r.velocity * 127.0f), 1) : record->velocity;
                r.chunksTillNextEvent = step;
                if (legato)
                    legatoVoices |= 1u << target;
            }
        } else {
            --state.noteBalance;
            // Withdraws a note-on for this key that is still waiting and due within the next 5
            // chunks. With its event moved to INT_MAX the note doesn't start after its key has
            // gone up.
            for (int z = 0; z < V; ++z) {
                MinVoiceData &r = self.voice(z);
                if (r.chunksTillNextEvent < 5 && r.noteVelocity >= 1 && r.nextNoteKey1 == record->key) {
                    r.noteVelocity = 0;
                    r.chunksTillNextEvent = INT_MAX;
                    if (r.playing != 0) {
                        r.playing = 0;
                        self.logOnce(kLogErase, "MinVoiceCircuitProcST erase while myVoiceData[ z ].playing");
                    }
                }
            }
            // After a legato note-on in this block, a note-off belongs to the key that was left,
            // and taking it would cut the new note.
            if (legato)
                return;
            offTaken = true;
            for (int j = 0; j < c; ++j) {
                MinVoiceData &r = self.voice(continuous ? j % V : (L + j) % V);
                r.nextNoteKey1 = r.nextNoteKey2 = record->key;
                r.noteVelocity = 0;
                r.chunksTillNextEvent = step;
            }
        }
    });

    minVoicePass(
        self, inEntry, inContext, s0, n, V, L, false,
        [&](MinVoiceData &r, int v, int) {
            // A legato voice gets its new pitch through startNote but no start event, so its
            // children aren't told of a new note.
            const bool legatoVoice = (legatoVoices >> v) & 1u;
            if (r.noteVelocity >= 1) {
                self.startNote(inContext, v, glideOn, true, !legatoVoice);
                r.held = 1;
                r.chunksSinceGateOff = 0;
                // The first member of a new stack fades every other sounding voice. With 8 voices,
                // voicing 2 and v at 4 it goes through 6, 7, 0, 1, 2 and 3. The pass renders the
                // old last voice at the end, so its fade begins in this same block.
                if (r.stackIndex == 0 && !continuous)
                    for (int k = 0; k < V - c; ++k) {
                        const int other = (v + c + k) % V;
                        if (self.voice(other).playing == 1)
                            self.stealVoice(inContext, other, VoiceArithmetic::kStealDelay);
                    }
                L = v;
            } else if (!legatoVoice && r.playing == 1) {
                releaseHeld(self, inContext, v);
            }
            return INT_MAX;
        },
        [](MinVoiceData &, int) {});
    for (int v = 0; v < V; ++v) {
        MinVoiceData &r = self.voice(v);
        r.chunksSinceGateOff = r.held ? 0 : r.chunksSinceGateOff + n;
    }
    inContext->lastVoice = L;
    self.releaseHangingNotes();
}

// --- lowest and highest key ----------------------------------------------------------------------

void MinVoiceCircuitProcLowHigh(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    using namespace VoiceArithmetic;
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    MinVoiceParams &p = *self.params();
    MinCircuitState &state = *self.circuitState();
    note_scheduler &scheduler = self.scheduler();
    const int s0 = *inStart, n = *inCount, V = self.voiceCount();
    const int c = std::min(std::clamp(p.voicing, 1, 8), V);
    VoiceCircuitFrame::clearSpan(inContext, s0, n);
    state.blockStartPitch = VoiceArithmetic::currentPitch(self.voice(0));
    if (self.voice(0).playing == 0) {
        for (int v = 0; v < V; ++v) {
            // 150 lies above every key and 0 is the lowest one, so the first sounding key replaces
            // them in the minimum and maximum below.
            self.voice(v).nextNoteKey1 = 150;
            self.voice(v).nextNoteKey2 = 0;
        }
        state.lastHighestKey = 0;
    }
    scheduler.drainBlock(unsigned(n * kChunkSamples), [&](const NoteNode *record) {
        // Records supply only the velocity and time here, for all voices alike. Which keys sound
        // is read from the scheduler's counts after the drain, so a note-off with other keys still
        // down leads to a new pitch and not to a release.
        for (int v = 0; v < V; ++v) {
            MinVoiceData &r = self.voice(v);
            if (record->velocity != 0) {
                r.noteVelocity = record->velocity;
                r.stackIndex = v;
            }
            r.chunksTillNextEvent = record->time / kChunkSamples;
        }
    });
    const MinVoiceData &v0 = self.voice(0);
    auto sounding = [&](int inKey) {
        // The range test is needed because the idle value 150 lies outside the 128 counts.
        return inKey >= 0 && inKey < 128 && scheduler.soundingCount[inKey] != 0;
    };
    int low = sounding(v0.nextNoteKey1) ? v0.nextNoteKey1 : 150;
    int high = sounding(v0.nextNoteKey2) ? v0.nextNoteKey2 : 0;
    bool any = false;
    // With keys 60, 64 and 67 down this gives 60 and 67. In duophonic mode these become the
    // voice's first and second pitch.
    for (int k = 0; k < 128; ++k)
        if (scheduler.soundingCount[k] != 0) {
            any = true;
            low = std::min(low, k);
            high = std::max(high, k);
        }
    bool restartAll = false;
    // Mono and legato reduce the two keys to one: the lowest with priority 1, otherwise the
    // highest. A change of that key restarts the voices in mono, while in legato they only move to
    // the new pitch.
    if (any && (p.effectiveMode == MinVoiceMode::kMono || p.effectiveMode == MinVoiceMode::kLegato)) {
        const int note = p.prior == 1 ? low : high;
        if (note != state.lastHighestKey) {
            state.lastHighestKey = uint8_t(note);
            restartAll = p.effectiveMode == MinVoiceMode::kMono;
        }
        low = high = note;
    }
    const Tuning tuning = VoiceCircuitFrame::tuningOf(p);
    minVoicePass(
        self, inEntry, inContext, s0, n, c, -1, false,
        [&](MinVoiceData &r, int v, int) {
            if (any) {
                const float pLow = pitchOfTransposedKey(low + p.transpose, tuning);
                const float pHigh = pitchOfTransposedKey(high + p.transpose, tuning);
                // Chosen before playing is set to 1 below, otherwise a voice starting from idle
                // would also look as if it were continuing.
                const int event =
                    p.continuousEnv == 1 && r.playing == 1 ? VoiceEvent::kContinue : VoiceEvent::kStart;
                // A voice that is already held keeps its velocity and gets no event, unless mono
                // asked for a restart. The pitch, gate, pressure and per-note sources are
                // refreshed either way.
                const bool restart = !r.held || restartAll;
                if (restart)
                    r.velocity = velocityOf(r.noteVelocity);
                r.held = 1;
                r.keyIndex = std::clamp(low + p.transpose, -12, 127);
                r.nextNoteKey1 = low;
                r.nextNoteKey2 = high;
                VoiceArithmetic::retune(r, pLow, pHigh, p.portaRange);
                VoiceArithmetic::openGate(r);
                r.pressure = state.keyPressure[clampKey(r.keyIndex)];
                r.playing = 1;
                r.alternate = self.nextAlternate(true);
                r.random = 2.0f * (AM_SharedRandom::nextOneToTwo() - 1.0f) - 1.0f;
                r.spread = c > 1 ? 1.0f - 2.0f * float(r.stackIndex) / float(c - 1) : 1.0f;
                VoiceArithmetic::skipGlideWithoutPorta(r, p.porta, p.porta2);
                if (restart)
                    self.sendVoiceEventTo(inContext, v, event, r.velocity, pLow);
            } else {
                // Forgets the chosen key, so that playing the same key again after a full release
                // counts as a change.
                state.lastHighestKey = 0;
                if (r.playing == 1) {
                    r.gateStep = VoiceArithmetic::kReleaseStep;
                    r.countdown = VoiceArithmetic::kReleaseCountdown;
                    r.held = 0;
                    r.noteVelocity = 0;
                    r.pressure = state.keyPressure[clampKey(int(r.pitch))];
                    self.sendVoiceEventTo(inContext, v, VoiceEvent::kRelease, r.velocity, r.pitch);
                }
            }
            return INT_MAX;
        },
        [](MinVoiceData &, int) {});
    // This loop works from voice 0 upward and reads its own block-start pitch there, so voice 0 is
    // also what the next block finds as the last voice.
    inContext->lastVoice = 0;
}
