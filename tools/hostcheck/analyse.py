"""Checks an exported WAV (16-bit or float): its length, every sample finite, a peak above -40 and
below +6 dBFS, and that the six notes (one a beat at 120 BPM) sound at C4, E4, G4, C5, E5, G5: each
within 5 cents of its pitch with note 69 at 440 Hz (the default patch's drift stays well inside),
and at their ratios within 1 %.
  --silent        its length and a peak under -60 dBFS instead.
  --like INPUT    an effect that passes its input: besides the notes, the level over the notes
                  within 3 dB of the input clip's.
  --tail INPUT    a reverb: instead of the notes (its tail blurs them), the second after the notes
                  end at least 6 dB louder than the input clip's there.
  --release REF   the second after the notes end within 6 dB of REF's, the same render at another
                  rate (a release or tail that changes with the rate is a fault).
  --no-notes      the notes' pitches are not checked (a reverb's tail blurs them).
  --transpose N   the notes are expected N semitones higher (a preset that retunes the oscillators)."""
import math
import struct
import sys

NOTES = [60, 64, 67, 72, 76, 79]


def read(path):
    """The first channel of a 16-bit or 32-bit float WAV file, as floats (full scale 1.0)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            width = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:  # extensible: the sub-format's first two bytes are the code
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, width)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit(f"{path}: no format or no data chunk")
    code, channels, rate, width = fmt
    if (code, width) == (1, 16):
        values = struct.unpack(f"<{len(samples) // 2}h", samples[:len(samples) // 2 * 2])
        scale = 1.0 / 32768.0
    elif (code, width) == (3, 32):
        values = struct.unpack(f"<{len(samples) // 4}f", samples[:len(samples) // 4 * 4])
        scale = 1.0
    else:
        sys.exit(f"{path}: format {code} with {width}-bit samples is not read here")
    return rate, [values[i] * scale for i in range(0, len(values) - channels + 1, channels)]


def pitch(samples, rate, low=100.0, high=1200.0):
    """The fundamental of a segment by the normalised autocorrelation's first strong peak."""
    n = len(samples)
    best, best_lag = 0.0, 0
    energy = sum(s * s for s in samples)
    if energy <= 0.0:
        return 0.0
    lags = range(int(rate / high), int(rate / low))
    scores = []
    for lag in lags:
        acc = sum(samples[i] * samples[i + lag] for i in range(0, n - lag, 2))
        scores.append(acc / energy)
    top = max(scores)
    for k, score in enumerate(scores):  # the first peak within 90 % of the highest
        if score >= 0.9 * top and (k + 1 >= len(scores) or score >= scores[k + 1]):
            best, best_lag = score, lags[k]
            break
    # parabolic refinement around the lag
    k = best_lag - lags[0]
    if 0 < k < len(scores) - 1:
        a, b, c = scores[k - 1], scores[k], scores[k + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
        return rate / (best_lag + shift)
    return rate / best_lag if best_lag else 0.0


def level(samples):
    """RMS in dBFS, -120 at most below full scale (silence is silence)."""
    power = sum(s * s for s in samples) / max(len(samples), 1)
    return max(10 * math.log10(power), -120.0) if power > 0 else -120.0


def check_notes(mono, rate, transpose=0):
    """The six notes' pitches against their absolute pitch and their ratios; the failures."""
    beat = rate // 2
    notes = [note + transpose for note in NOTES]
    high = max(1200.0, 1.5 * 440.0 * 2 ** ((notes[-1] - 69) / 12))
    found = []
    for i in range(len(notes)):
        start = i * beat + beat // 5
        found.append(pitch(mono[start:start + 4096], rate, high=high))
    print("pitches:", ", ".join(f"{f:.1f} Hz" for f in found), flush=True)
    failures = 0
    for i, note in enumerate(notes):
        want = 440.0 * 2 ** ((note - 69) / 12)
        cents = 1200 * math.log2(found[i] / want) if found[i] > 0 else math.inf
        ok = abs(cents) <= 5.0
        failures += not ok
        print(f"  note {i + 1}: {cents:+.1f} cents from {want:.1f} Hz {'ok' if ok else 'FAIL'}", flush=True)
    for i in range(1, len(notes)):
        want = 2 ** ((notes[i] - notes[0]) / 12)
        got = found[i] / found[0] if found[0] else 0.0
        ok = abs(got / want - 1.0) <= 0.01
        failures += not ok
        print(f"  note {i + 1}: ratio {got:.4f}, expected {want:.4f} {'ok' if ok else 'FAIL'}", flush=True)
    if failures:
        print(f"FAIL: {failures} note pitch(es) more than 5 cents or ratio(s) more than 1 % off")
    return failures


def main(path, silent=False, like=None, tail=None, release=None, notes_checked=True, transpose=0):
    rate, mono = read(path)
    if len(mono) < rate * 3:
        sys.exit(f"{path}: only {len(mono)} frames")
    if not all(math.isfinite(s) for s in mono):
        sys.exit(f"FAIL: {path} holds samples that are not finite")
    peak = max(abs(s) for s in mono)
    db = 20 * math.log10(peak) if peak > 0 else -math.inf
    print(f"{path}: {len(mono) / rate:.2f} s at {rate} Hz, peak {db:.1f} dBFS", flush=True)
    if silent:
        if db >= -60.0:
            sys.exit("FAIL: the export is not silent (peak at or above -60 dBFS)")
        print("PASS")
        return
    if db <= -40.0:
        sys.exit("FAIL: the export is silent (peak at or below -40 dBFS)")
    if db >= 6.0:
        sys.exit("FAIL: the export runs away (peak at or above +6 dBFS)")
    failures = 0
    # The notes sound from 0 to 2.9 s; the second after 3.25 s is the input's release and the tail.
    notes, after = slice(0, rate * 29 // 10), slice(rate * 13 // 4, rate * 17 // 4)
    if like or tail:
        input_rate, source = read(like or tail)
        if input_rate != rate:
            sys.exit(f"FAIL: the input clip runs at {input_rate} Hz, the export at {rate} Hz")
    if like:
        diff = level(mono[notes]) - level(source[notes])
        ok = abs(diff) <= 3.0
        failures += not ok
        print(f"level over the notes: {diff:+.1f} dB against the input {'ok' if ok else 'FAIL'}", flush=True)
    if tail:
        diff = level(mono[after]) - level(source[after])
        ok = diff >= 6.0
        failures += not ok
        print(f"tail after the notes: {diff:+.1f} dB against the input {'ok' if ok else 'FAIL'}", flush=True)
    if release:
        ref_rate, ref = read(release)
        ref_after = slice(ref_rate * 13 // 4, ref_rate * 17 // 4)
        diff = level(mono[after]) - level(ref[ref_after])
        ok = abs(diff) <= 6.0
        failures += not ok
        print(f"the second after the notes: {level(mono[after]):.1f} dBFS, {diff:+.1f} dB against the same render "
              f"at {ref_rate} Hz {'ok' if ok else 'FAIL'}", flush=True)
    if notes_checked and not tail:
        failures += check_notes(mono, rate, transpose)
    if failures:
        sys.exit(f"FAIL: {failures} check(s)")
    print("PASS")


def option(name):
    args = sys.argv[2:]
    return args[args.index(name) + 1] if name in args and args.index(name) + 1 < len(args) else None


if __name__ == "__main__":
    main(sys.argv[1], "--silent" in sys.argv[2:], option("--like"), option("--tail"), option("--release"),
         "--no-notes" not in sys.argv[2:], int(option("--transpose") or 0))
