#!/bin/bash
# Ardour 7 as an outside host for the built plug-in files (release build in BUILD, default
# build/): its VST 2.4 scanner must find all five editions with the right category and pin
# counts, its VST 3 scanner the bundle's four processors with their buses; a six-note clip must
# export a WAV with sound at the notes' pitches through Kestrel2 as VST 2.4, and through Kestrel2
# and Pipit as VST 3, and the VST 3 Kestrel2 with its output level automated to the minimum must
# stay under -60 dBFS. The effect editions Kestrelize and KRev play a clip of audio (the six notes
# bounced from Kestrel2): Kestrelize passes it at its level and pitches, KRev adds a tail. The
# four VST 2.4 editions render once more in a session at 22.05 kHz (the effects after Kestrel2),
# their release within 6 dB of the 48 kHz renders'. Every export is read as
# float: finite, and under +6 dBFS. Then Ardour's GUI opens every edition's editor under Xvfb as
# VST 2.4 and the bundle's four as VST 3, and a preset clicked in the Kestrel2's browser (both
# formats) must change the export and the parameter values the session stores (editor.sh says what
# it checks).
set -u
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$BUILD" && pwd)
SCANNER=$(dpkg -L ardour | grep '/ardour-vst-scanner$' | head -1)
[ -x "$SCANNER" ] || { echo "FAIL: ardour-vst-scanner not found (is ardour installed?)"; exit 1; }
export LD_LIBRARY_PATH=$(dirname "$SCANNER")
WORK=$(mktemp -d /tmp/kestrel-hostcheck.XXXXXX)
# The sessions, exports and scanner caches (some 24 MB) go when the check ends, unless
# KEEP_HOSTCHECK=1 keeps them for a look.
[ "${KEEP_HOSTCHECK:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME" "$WORK/vst"
failures=0

for edition in Kestrel2 Pipit KRev Kestrelize KestrelVX; do
  cp "$BUILD/$edition.so" "$WORK/vst/$edition.so"
done
cp -r "$BUILD/Kestrel2.data" "$WORK/vst/" # the data folder the libraries look for beside them
touch -d '-10 seconds' "$WORK"/vst/*.so # the scan cache counts only modules older than itself

declare -A INSTRUMENT=([Kestrel2]=1 [Pipit]=1 [KRev]=0 [Kestrelize]=0 [KestrelVX]=1)
for edition in Kestrel2 Pipit KRev Kestrelize KestrelVX; do
  out=$("$SCANNER" -f "$WORK/vst/$edition.so" 2>&1)
  # The scanner writes what it learnt into the cache file it names.
  info=$(grep -h 'VST2Info' $(grep -l "binary=\"$WORK/vst/$edition.so\"" "$HOME"/.cache/ardour7/vst/*.v2i 2>/dev/null) 2>/dev/null | head -1)
  echo "$edition: $(echo "$out" | grep 'Found Plugin' | head -1)"
  echo "    $info"
  if ! echo "$out" | grep -q 'Found Plugin'; then
    echo "FAIL: the scanner did not find $edition"; failures=$((failures + 1)); continue
  fi
  category=$([ "${INSTRUMENT[$edition]}" = 1 ] && echo Instrument || echo Effect)
  echo "$info" | grep -q "category=\"$category\"" && echo "$info" | grep -q "is_instrument=\"${INSTRUMENT[$edition]}\"" ||
    { echo "FAIL: $edition is not listed as $category"; failures=$((failures + 1)); }
  echo "$info" | grep -q 'n_inputs="2"' && echo "$info" | grep -q 'n_outputs="2"' ||
    { echo "FAIL: $edition pin counts"; failures=$((failures + 1)); }
done

# The VST 3 bundle: the scanner must find the four processors, each with 2 inputs, 2 outputs and
# one MIDI input (the cache file holds what it learnt).
SCANNER3=$(dpkg -L ardour | grep '/ardour-vst3-scanner$' | head -1)
mkdir -p "$WORK/vst3"
cp -r "$BUILD/Kestrel2.vst3" "$WORK/vst3/"
touch -d '-10 seconds' "$WORK/vst3/Kestrel2.vst3/Contents/x86_64-linux/Kestrel2.so"
out=$("$SCANNER3" -f "$WORK/vst3/Kestrel2.vst3" 2>&1)
for edition in Kestrel2 Pipit KRev Kestrelize; do
  info=$(grep -h "VST3Info .*name=\"$edition\"" "$HOME"/.cache/ardour7/vst/*.v3i 2>/dev/null | head -1)
  echo "VST 3 $edition: $(echo "$out" | grep "Found Plugin: $edition\$" | head -1)"
  echo "$out" | grep -q "Found Plugin: $edition\$" ||
    { echo "FAIL: the VST 3 scanner did not find $edition"; failures=$((failures + 1)); continue; }
  echo "$info" | grep -q 'n_inputs="2"' && echo "$info" | grep -q 'n_outputs="2"' &&
    echo "$info" | grep -q 'n_midi_inputs="1"' ||
    { echo "FAIL: VST 3 $edition pin counts"; failures=$((failures + 1)); }
done

# A session is made by the Lua script and rendered by the exporter in a second process (an
# effect's session takes a second script, effect.lua, in a process of its own). The exporter now
# and then stalls before its first block (seen with Debian's own synths too): a stalled run is
# stopped and tried again. Arguments: session name, plug-in, type, the session script's options
# ("effect", "quiet", "rate=N"), analyser options, where INPUT stands for the effect's input clip.
render() {
  local name=$1 plugin=$2 kind=$3 extra=$4; shift 4
  timeout 180 ardour7-lua "$HERE/session.lua" "$WORK/$name" clip "$plugin" "$kind" $extra > "$WORK/$name-lua.log" 2>&1 ||
    { echo "FAIL: the session script failed for $name"; tail -20 "$WORK/$name-lua.log"; failures=$((failures + 1)); return; }
  if [[ " $extra " == *" effect "* ]]; then
    timeout 180 ardour7-lua "$HERE/effect.lua" "$WORK/$name" clip "$plugin" "$kind" >> "$WORK/$name-lua.log" 2>&1 ||
      { echo "FAIL: the effect script failed for $name"; tail -20 "$WORK/$name-lua.log"; failures=$((failures + 1)); return; }
  fi
  local input options=()
  input=$(ls "$WORK/$name"/interchange/*/audiofiles/input%L.wav 2>/dev/null | head -1)
  for option in "$@"; do options+=("${option/#INPUT/$input}"); done
  for attempt in 1 2 3; do
    rm -f "$WORK/$name.wav"
    timeout 60 ardour7-export -b float -o "$WORK/$name.wav" "$WORK/$name" clip > "$WORK/$name-export.log" 2>&1 &&
      grep -q 'Done' "$WORK/$name-export.log" && break
    echo "export attempt $attempt stalled"
  done
  if [ -s "$WORK/$name.wav" ]; then
    echo "$name ($plugin, $kind${extra:+, $extra}):"
    python3 "$HERE/analyse.py" "$WORK/$name.wav" "${options[@]}" || failures=$((failures + 1))
  else
    echo "FAIL: no export of $name"; tail -20 "$WORK/$name-export.log"; failures=$((failures + 1))
  fi
}

export LXVST_PATH=$WORK/vst VST3_PATH=$WORK/vst3
render clip Kestrel2 LXVST ""
# The effect editions through a clip of audio: Kestrelize's default patch is the input through
# one open filter, KRev (no default patch) a reverb from its module's defaults.
render effect-Kestrelize Kestrelize LXVST effect --like INPUT
render effect-KRev KRev LXVST effect --tail INPUT
# Through the VST 3 bundle (processor and controller): both instruments play the notes, and the
# output level automated to its minimum silences the full edition.
render vst3-Kestrel2 Kestrel2 VST3 ""
render vst3-Pipit Pipit VST3 ""
render vst3-quiet Kestrel2 VST3 quiet --silent
# One pass at 22.05 kHz, where filters designed above the Nyquist frequency run away or ring:
# each render's second after the notes must stay within 6 dB of its 48 kHz render's. Ardour
# plays an audio clip as silence at this rate (with no plug-in too), so the effects sit after
# Kestrel2 on its track, and Kestrel2's own render is Kestrelize's input to compare with.
render rate22k-Kestrel2 Kestrel2 LXVST rate=22050 --release "$WORK/clip.wav"
render rate22k-Pipit Pipit LXVST rate=22050 --release "$WORK/vst3-Pipit.wav"
render rate22k-Kestrelize Kestrelize LXVST "chain rate=22050" --like "$WORK/rate22k-Kestrel2.wav" \
  --release "$WORK/effect-Kestrelize.wav"
render rate22k-KRev KRev LXVST "chain rate=22050" --no-notes --release "$WORK/effect-KRev.wav"

# The editors in Ardour's GUI under Xvfb: every edition as VST 2.4, the bundle's four as VST 3.
"$HERE/editor.sh" "$BUILD" "$WORK" || failures=$((failures + 1))
echo "hostcheck: $failures failure(s)$([ "${KEEP_HOSTCHECK:-0}" = 1 ] && echo "; files in $WORK")"
[ $failures -eq 0 ]
