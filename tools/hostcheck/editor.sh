#!/bin/bash
# The editors in Ardour 7's GUI under Xvfb: the Kestrel2's as VST 2.4 and as VST 3, and Pipit's as
# VST 3 (the bundle's second instrument, its own GUI and data). Called by
# hostcheck.sh with the release build and its working folder (vst/ holds the scanned libraries
# with the data folder beside them, vst3/ the scanned bundle; HOME is the folder's home/, where
# Ardour's scan cache is).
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
# - Ardour's CPU time over 10 s (utime + stime of /proc/<pid>/stat) with the editor open is at
#   most 2 % of one core above that of the same session with the editor closed;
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
  main=$(xdotool search --name '^clip - Ardour$' | head -1)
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
  local TAG=$1 LABEL=$2 KIND=$3 PROCESSOR=$4 LIBDIR=$5 EDITION=$6
  local SESSION=$WORK/$TAG window child closed open more verdict
  timeout 180 ardour7-lua "$HERE/session.lua" "$SESSION" clip "$EDITION" "$KIND" > "$WORK/$TAG-lua.log" 2>&1 ||
    { fail "the session script failed"; tail -20 "$WORK/$TAG-lua.log"; return; }
  "$BUILD/tools/kestrel2_editor_png" "$EDITION" "$WORK/$TAG-headless.png" --scale 1 --library-dir "$LIBDIR" ||
    { fail "kestrel2_editor_png"; return; }

  # 1. The session with the editor closed: the CPU figure to compare with.
  if start_ardour "$WORK/$TAG-closed.log" closed; then
    closed=$(cpu_share)
    echo "Ardour with the session loaded, editor closed: $closed % of one core"
    quit_ardour || fail "Ardour did not quit cleanly with the editor closed (log: $TAG-closed.log)"
  else
    fail "Ardour did not show the session"; tail -20 "$WORK/$TAG-closed.log"; return
  fi
  log_clean "$WORK/$TAG-closed.log" || fail "crash or X error in Ardour's log with the editor closed"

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
  open=$(cpu_share)
  more=$(awk -v a="$open" -v b="$closed" 'BEGIN { printf "%.2f", a - b }')
  verdict=$(awk -v m="$more" 'BEGIN { print (m <= 2.0 ? "ok" : "FAIL") }')
  echo "Ardour with the editor open: $open % of one core, $more % more than closed (at most 2 %) $verdict"
  [ "$verdict" = ok ] || failures=$((failures + 1))

  python3 "$HERE/x11check.py" close "$window"
  sleep 2
  [ "$(xwininfo -id "$window" | awk '/Map State/ {print $3}')" = IsUnMapped ] ||
    fail "Ardour's plug-in window did not close"
  quit_ardour || fail "Ardour did not quit cleanly after the editor (log: $TAG-open.log)"
  log_clean "$WORK/$TAG-open.log" || fail "crash or X error in Ardour's log with the editor"
  echo "the editor's log lines in Ardour:"
  grep -i 'editor\|window\|GUI\|pane' "$WORK/$TAG-open.log" | grep -v '^Ardour\|Gtk-WARNING' | sort | uniq -c | head -8
}

# Runs the check for one editor (check_editor's arguments) and prints its count.
editor_step() {
  local before=$failures
  echo "the $2 $6 editor in Ardour:"
  check_editor "$@"
  stop_ardour
  echo "$2 $6 editor in Ardour: $((failures - before)) failure(s)"
}

editor_step gui "VST 2.4" LXVST lxvst "$WORK/vst" Kestrel2
# The VST 3 bundle reads the data folder inside it (the copy the build puts beside its library).
BUNDLE_LIBDIR=$WORK/vst3/Kestrel2.vst3/Contents/x86_64-linux
editor_step gui-vst3 "VST 3" VST3 vst3 "$BUNDLE_LIBDIR" Kestrel2
editor_step gui-vst3-pipit "VST 3" VST3 vst3 "$BUNDLE_LIBDIR" Pipit
echo "editor in Ardour: $failures failure(s)"
[ $failures -eq 0 ]
