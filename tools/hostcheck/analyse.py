"""Checks an exported WAV: its length, a peak above -40 dBFS, and that the six notes (one a beat at
120 BPM) sound at C4, E4, G4, C5, E5, G5: each within 5 cents of its pitch with note 69 at 440 Hz
(the default patch's drift stays well inside), and at their ratios within 1 %. With --silent: its
length and a peak under -60 dBFS."""
import math
import struct
import sys
import wave

NOTES = [60, 64, 67, 72, 76, 79]


def read(path):
    with wave.open(path, "rb") as w:
        rate, channels, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(frames)
    if width != 2:
        sys.exit(f"{path}: expected 16-bit samples, got {width * 8}-bit")
    values = struct.unpack(f"<{frames * channels}h", raw)
    return rate, [values[i] / 32768.0 for i in range(0, len(values), channels)]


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


def main(path, silent=False):
    rate, mono = read(path)
    if len(mono) < rate * 3:
        sys.exit(f"{path}: only {len(mono)} frames")
    peak = max(abs(s) for s in mono)
    db = 20 * math.log10(peak) if peak > 0 else -math.inf
    print(f"{path}: {len(mono) / rate:.2f} s, peak {db:.1f} dBFS", flush=True)
    if silent:
        if db >= -60.0:
            sys.exit("FAIL: the export is not silent (peak at or above -60 dBFS)")
        print("PASS")
        return
    if db <= -40.0:
        sys.exit("FAIL: the export is silent (peak at or below -40 dBFS)")
    beat = rate // 2
    found = []
    for i in range(len(NOTES)):
        start = i * beat + beat // 5
        found.append(pitch(mono[start:start + 4096], rate))
    print("pitches:", ", ".join(f"{f:.1f} Hz" for f in found), flush=True)
    failures = 0
    for i, note in enumerate(NOTES):
        want = 440.0 * 2 ** ((note - 69) / 12)
        cents = 1200 * math.log2(found[i] / want) if found[i] > 0 else math.inf
        ok = abs(cents) <= 5.0
        failures += not ok
        print(f"  note {i + 1}: {cents:+.1f} cents from {want:.1f} Hz {'ok' if ok else 'FAIL'}", flush=True)
    for i in range(1, len(NOTES)):
        want = 2 ** ((NOTES[i] - NOTES[0]) / 12)
        got = found[i] / found[0] if found[0] else 0.0
        ok = abs(got / want - 1.0) <= 0.01
        failures += not ok
        print(f"  note {i + 1}: ratio {got:.4f}, expected {want:.4f} {'ok' if ok else 'FAIL'}", flush=True)
    if failures:
        sys.exit(f"FAIL: {failures} note pitch(es) more than 5 cents or ratio(s) more than 1 % off")
    print("PASS")


if __name__ == "__main__":
    main(sys.argv[1], "--silent" in sys.argv[2:])
