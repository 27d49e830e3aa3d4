#!/bin/bash
# The editors in Ardour 7's GUI under Xvfb: every edition's as VST 2.4 (Kestrel2, Pipit, KRev,
# Kestrelize, KestrelVX) and the bundle's four as VST 3 (Kestrel2, Pipit, KRev, Kestrelize), each
# with its own GUI script and the data folder its library finds. Called by hostcheck.sh with the
# release build and its working folder (vst/ holds the scanned libraries with the data folder
# beside them, vst3/ the scanned bundle; HOME is the folder's home/, where Ardour's scan cache is;
# clip.wav is the six notes rendered through the VST 2.4 Kestrel2 with its default patch).
#
# How the editor opens: Ardour's saved window state. Ardour writes an open plug-in window into the
# session's GUI state as <Window name="P-<route id>-<processor id>" visible="1"> and opens it again
# when it loads the session; the check writes that entry. (A double-click on the mixer strip's
# processor entry by xdotool opens it too, but depends on the mixer's pixel layout; the saved
# state does not.) The user config starts Ardour on its dummy backend with no dialog.
#
# Checks, for each editor:
# - our window is the child with _XEMBED_INFO of Ardour's plug-in window; its grab (xwd -id) and
#   kestrel2_editor_png's render of the same edition and data folder at scale 1 agree within 2 per channel on
#   at least 99 % of the pixels (x11check.py);
# - for the Kestrel2 (VST 2.4 and VST 3): Ardour's CPU time over 10 s (utime + stime of
#   /proc/<pid>/stat) with the editor open is at most 2 % of one core above that of the same session
#   with the editor closed;
# - for the Kestrel2 (VST 2.4 and VST 3): a preset chosen in the patch browser by an xdotool click
#   changes what the session exports and what it stores. The check puts a preset of its own into
#   the edition's folder of factory presets, where the browser opens, "0 Octave Up" (first in the
#   list): the default patch with every oscillator tuned 12 semitones up. The click lands on the
#   first row of the browser's list (kestrel2_editor_png --controls says where the list is) and
#   Ardour saves the session. Its saved parameter values must hold the preset's: the four
#   oscillators' "Tune" values changed alike and nothing else changed (a host that missed the load
#   keeps the old values in its controls and automation lanes). Its export must play the six notes
#   an octave above clip.wav's;
# - the editor closes (WM_DELETE_WINDOW, as a window manager asks) and Ardour quits (Ctrl+S,
#   Ctrl+Q) with status 0, and its log holds no crash and no X error (the editor's own X errors are
#   logged as "window: X error", Xlib's default handler prints "X Error").
set -u
BUILD=$1 WORK=$2
HERE=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in Xvfb xdotool xwd xwininfo xprop; do
  command -v $tool > /dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

mkdir -p "$HOME/.config/ardour7" "$HOME/.local/share"
touch "$HOME/.config/ardour7/.a7" # no first-run wizard
cat > "$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# An Xvfb server of our own on a free display, gone when the check ends.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp 2> "$WORK/xvfb.log" & echo "pid $!")
read -r _ XVFB_PID <&3
read -r -t 20 display <&3 || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=:$display
ARDOUR_PID=
cleanup() {
  [ -n "$ARDOUR_PID" ] && kill "$ARDOUR_PID" 2> /dev/null
  kill "$XVFB_PID" 2> /dev/null
}
trap cleanup EXIT

# Our log lines go to Ardour's standard error, where the check reads them.
export KESTREL_DEBUG_OUTPUT=1

# Starts Ardour on the session in SESSION; waits for its main window and, with "open", the
# plug-in window of EDITION (Ardour titles it "Synth: <name> (by <maker>)").
start_ardour() {
  local log=$1 want=$2
  ardour -a -n "$SESSION/clip.ardour" > "$log" 2>&1 &
  ARDOUR_PID=$!
  local pattern='^clip - Ardour$'
  [ "$want" = open ] && pattern="$EDITION \\(by"
  for _ in $(seq 1 90); do
    window=$(xdotool search --name "$pattern" 2> /dev/null | head -1)
    [ -n "$window" ] && return 0
    kill -0 "$ARDOUR_PID" 2> /dev/null || break
    sleep 1
  done
  stop_ardour
  return 1
}

# Stops an Ardour that is still running (the next check starts one of its own).
stop_ardour() {
  [ -n "$ARDOUR_PID" ] || return 0
  kill "$ARDOUR_PID" 2> /dev/null
  wait "$ARDOUR_PID" 2> /dev/null
  ARDOUR_PID=
}

# Ardour's CPU time over 10 s after 5 s to settle, in % of one core.
cpu_share() {
  sleep 5
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(awk '{print $14 + $15}' "/proc/$ARDOUR_PID/stat")
  sleep 10
  after=$(awk '{print $14 + $15}' "/proc/$ARDOUR_PID/stat")
  awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * d / hz / 10 }'
}

# Saves and quits Ardour by its keys; 0 when it ended by itself with status 0 within 30 s.
quit_ardour() {
  local main
  # A changed session is titled "*clip - Ardour" (a preset loaded from the editor changes it).
  main=$(xdotool search --name '^\*?clip - Ardour$' | head -1)
  # xdotool complains that Xvfb without a window manager has no focus window; the keys arrive.
  xdotool key --window "$main" ctrl+s 2> /dev/null
  sleep 2
  xdotool key --window "$main" ctrl+q 2> /dev/null
  for _ in $(seq 1 30); do
    kill -0 "$ARDOUR_PID" 2> /dev/null || break
    sleep 1
  done
  if kill -0 "$ARDOUR_PID" 2> /dev/null; then
    stop_ardour
    return 1
  fi
  wait "$ARDOUR_PID"; local status=$?
  ARDOUR_PID=
  return $status
}

log_clean() {
  local log=$1
  if grep -n -E 'X Error|X error|BadWindow|BadDrawable|BadMatch|Segmentation|SIGSEGV|Aborted|crash' "$log"; then
    return 1
  fi
}

# The whole check for one editor: TAG names its files, KIND is the session script's type,
# PROCESSOR the processor's type in the session file, LIBDIR holds the data folder the plug-in
# reads, EDITION is the plug-in's name (and the library name the headless render takes).
# Counts its failures into the script's.
check_editor() {
  local TAG=$1 LABEL=$2 KIND=$3 PROCESSOR=$4 LIBDIR=$5 EDITION=$6 CHECKS=${7:-}
  local SESSION=$WORK/$TAG window child closed open more verdict
  timeout 180 ardour7-lua "$HERE/session.lua" "$SESSION" clip "$EDITION" "$KIND" > "$WORK/$TAG-lua.log" 2>&1 ||
    { fail "the session script failed"; tail -20 "$WORK/$TAG-lua.log"; return; }
  "$BUILD/tools/kestrel2_editor_png" "$EDITION" "$WORK/$TAG-headless.png" --scale 1 --library-dir "$LIBDIR" \
    --controls > "$WORK/$TAG-controls.txt" 2> "$WORK/$TAG-headless.log" ||
    { fail "kestrel2_editor_png"; tail -5 "$WORK/$TAG-headless.log"; return; }
  head -1 "$WORK/$TAG-controls.txt"

  # 1. The session with the editor closed: the CPU figure to compare with.
  if [[ " $CHECKS " == *" cpu "* ]]; then
    if start_ardour "$WORK/$TAG-closed.log" closed; then
      closed=$(cpu_share)
      echo "Ardour with the session loaded, editor closed: $closed % of one core"
      quit_ardour || fail "Ardour did not quit cleanly with the editor closed (log: $TAG-closed.log)"
    else
      fail "Ardour did not show the session"; tail -20 "$WORK/$TAG-closed.log"; return
    fi
    log_clean "$WORK/$TAG-closed.log" || fail "crash or X error in Ardour's log with the editor closed"
  fi

  # 2. The plug-in window marked open in the session's GUI state.
  python3 - "$SESSION/clip.ardour" "$PROCESSOR" <<'EOF' || { fail "can't mark the editor open"; return; }
import sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
session = tree.getroot()
route = next(r for r in session.iter("Route") if r.get("name") == "Synth")
proc = next(p for p in route.iter("Processor") if p.get("type") == sys.argv[2])
extra = session.find("Extra") if session.find("Extra") is not None else ET.SubElement(session, "Extra")
ui = extra.find("UI") if extra.find("UI") is not None else ET.SubElement(extra, "UI")
name = f"P-{route.get('id')}-{proc.get('id')}"
window = next((w for w in ui.findall("Window") if w.get("name") == name), None)
if window is None:
    window = ET.SubElement(ui, "Window", name=name)
window.attrib.update({"visible": "1", "x-off": "0", "y-off": "0", "x-size": "-1", "y-size": "-1", "custom-ui": "1"})
tree.write(path, encoding="UTF-8", xml_declaration=True)
EOF

  session_values "$SESSION/clip.ardour" > "$WORK/$TAG-values-before.txt"
  if ! start_ardour "$WORK/$TAG-open.log" open; then
    fail "Ardour did not open the $LABEL $EDITION editor"; tail -20 "$WORK/$TAG-open.log"; return
  fi
  xdotool windowraise "$window"
  sleep 2 # a few idle calls: the first frame is drawn
  child=
  for id in $(xwininfo -tree -id "$window" | grep -oE '^ +0x[0-9a-f]+'); do
    xprop -id "$id" _XEMBED_INFO 2> /dev/null | grep -q '=' && { child=$id; break; }
  done
  if [ -z "$child" ]; then
    fail "no child with _XEMBED_INFO in Ardour's plug-in window"
  else
    echo "editor window $child in Ardour's $(printf '0x%x' "$window") ($(xdotool getwindowname "$window"))"
    xwd -id "$child" -silent -out "$WORK/$TAG-ardour.xwd"
    python3 "$HERE/x11check.py" compare "$WORK/$TAG-ardour.xwd" "$WORK/$TAG-headless.png" "$WORK/$TAG-ardour.png" ||
      fail "the editor in Ardour differs from the headless render ($WORK/$TAG-ardour.png)"
  fi
  if [[ " $CHECKS " == *" cpu "* ]]; then
    open=$(cpu_share)
    more=$(awk -v a="$open" -v b="$closed" 'BEGIN { printf "%.2f", a - b }')
    verdict=$(awk -v m="$more" 'BEGIN { print (m <= 2.0 ? "ok" : "FAIL") }')
    echo "Ardour with the editor open: $open % of one core, $more % more than closed (at most 2 %) $verdict"
    [ "$verdict" = ok ] || failures=$((failures + 1))
  fi
  [[ " $CHECKS " == *" preset "* ]] && click_preset

  python3 "$HERE/x11check.py" close "$window"
  sleep 2
  [ "$(xwininfo -id "$window" | awk '/Map State/ {print $3}')" = IsUnMapped ] ||
    fail "Ardour's plug-in window did not close"
  quit_ardour || fail "Ardour did not quit cleanly after the editor (log: $TAG-open.log)"
  log_clean "$WORK/$TAG-open.log" || fail "crash or X error in Ardour's log with the editor"
  echo "the editor's log lines in Ardour:"
  grep -i 'editor\|window\|GUI\|pane' "$WORK/$TAG-open.log" | grep -v '^Ardour\|Gtk-WARNING' | sort | uniq -c | head -8
  if [[ " $CHECKS " == *" preset "* ]] && [ "${PRESET_CLICKED:-0}" = 1 ]; then
    check_saved_values
    export_preset
  fi
}

# The preset check's own preset: the default patch with every oscillator 12 semitones up, at the
# top of the edition's factory folder (where the patch list opens) in the data folders the VST 2.4
# libraries and the VST 3 bundle read.
write_preset() {
  local data folder
  for data in "$WORK/vst/Kestrel2.data" "$WORK/vst3/Kestrel2.vst3/Contents/x86_64-linux/Kestrel2.data"; do
    folder=$data/Presets/Kestrel2/Kestrel2
    mkdir -p "$folder"
    awk '/^#cm=/ { module = substr($0, 5) }
         module ~ /^OSC[1-4]$/ && /^Tune=/ { print "Tune=12.00"; next }
         { print }' "$HERE/../../data/patches/Kestrel2.kpr" > "$folder/0 Octave Up.kpr"
  done
}

# The parameter values the session file stores for the plug-in: "index name value" lines.
session_values() {
  python3 - "$1" "$PROCESSOR" <<'EOF'
import sys
import xml.etree.ElementTree as ET
session = ET.parse(sys.argv[1]).getroot()
route = next(r for r in session.iter("Route") if r.get("name") == "Synth")
proc = next(p for p in route.iter("Processor") if p.get("type") == sys.argv[2])
for c in proc.iter("Controllable"):
    if c.get("parameter") is not None:
        print(c.get("parameter"), c.get("name").replace(" ", "_"), c.get("value"))
EOF
}

# The session saved after the click holds the preset's values: exactly the four oscillators'
# "Tune" changed from the values saved before the editor opened, all four alike.
check_saved_values() {
  session_values "$SESSION/clip.ardour" > "$WORK/$TAG-values-after.txt" ||
    { fail "can't read the saved session's parameter values"; return; }
  local changed
  changed=$(join -j 1 <(sort "$WORK/$TAG-values-before.txt") <(sort "$WORK/$TAG-values-after.txt") |
    awk '$3 != $5 { print $1, $2, $3, "->", $5 }')
  echo "parameter values the saved session changed after the click ($(wc -l < "$WORK/$TAG-values-after.txt") stored):"
  echo "${changed:-  none}" | head -12
  echo "$changed" | awk 'NF { n++; if ($2 !~ /Tune/) other++; after[$5] = 1 }
    END { k = 0; for (v in after) k++; exit !(n == 4 && other == 0 && k == 1) }' ||
    fail "the saved session does not hold the loaded preset's values (four oscillators' Tune, nothing else)"
}

# Clicks the first row of the patch browser's list (the first visible preset selector of the
# patches) in the open editor, our child window.
click_preset() {
  local row
  row=$(awk '$1 == "control" && $2 == "PresetSelector" && /list=.Presets.$/ { print $3, $4; exit }' \
    "$WORK/$TAG-controls.txt")
  if [ -z "$row" ] || [ -z "$child" ]; then
    fail "no preset browser in the $EDITION editor to click (the fallback pane?)"; return
  fi
  local x y
  read -r x y <<< "$row"
  x=$(awk -v v="$x" 'BEGIN { printf "%d", v + 20 }')
  y=$(awk -v v="$y" 'BEGIN { printf "%d", v + 8 }')
  xdotool mousemove --window "$child" "$x" "$y" click 1 2> /dev/null
  echo "clicked the patch browser's first row at $x, $y of the editor"
  sleep 2 # the idle calls load the preset
  PRESET_CLICKED=1
}

# The saved session after the click, exported: the notes an octave above the default patch's.
export_preset() {
  [ "${PRESET_CLICKED:-0}" = 1 ] || return
  PRESET_CLICKED=0
  for attempt in 1 2 3; do
    rm -f "$WORK/$TAG-preset.wav"
    timeout 60 ardour7-export -b float -o "$WORK/$TAG-preset.wav" "$SESSION" clip > "$WORK/$TAG-export.log" 2>&1 &&
      grep -q 'Done' "$WORK/$TAG-export.log" && break
    echo "export attempt $attempt stalled"
  done
  [ -s "$WORK/$TAG-preset.wav" ] || { fail "no export after the preset click"; tail -20 "$WORK/$TAG-export.log"; return; }
  echo "the session exported after the click on \"0 Octave Up\" (the default patch's notes were at clip.wav's pitches):"
  python3 "$HERE/analyse.py" "$WORK/$TAG-preset.wav" --transpose 12 ||
    fail "the preset chosen in the browser did not change the exported notes to an octave up"
}

# Runs the check for one editor (check_editor's arguments) and prints its count.
editor_step() {
  local before=$failures
  echo "the $2 $6 editor in Ardour:"
  check_editor "$@"
  stop_ardour
  echo "$2 $6 editor in Ardour: $((failures - before)) failure(s)"
}

write_preset
editor_step gui "VST 2.4" LXVST lxvst "$WORK/vst" Kestrel2 "cpu preset"
for edition in Pipit KRev Kestrelize KestrelVX; do
  editor_step "gui-$edition" "VST 2.4" LXVST lxvst "$WORK/vst" $edition
done
# The VST 3 bundle reads the data folder inside it (the copy the build puts beside its library).
BUNDLE_LIBDIR=$WORK/vst3/Kestrel2.vst3/Contents/x86_64-linux
editor_step gui-vst3 "VST 3" VST3 vst3 "$BUNDLE_LIBDIR" Kestrel2 "cpu preset"
for edition in Pipit KRev Kestrelize; do
  editor_step "gui-vst3-$edition" "VST 3" VST3 vst3 "$BUNDLE_LIBDIR" $edition
done
echo "editors in Ardour: $failures failure(s)"
[ $failures -eq 0 ]
