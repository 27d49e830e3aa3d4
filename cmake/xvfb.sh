#!/bin/sh
# The X server of the X11 tests, as a CTest fixture.
#   xvfb.sh start DIR          starts Xvfb on a free display (it picks the number itself, so
#                              parallel runs and other servers never clash) and notes its display
#                              and process id in DIR
#   xvfb.sh stop DIR           stops the server started there, by its process id
#   xvfb.sh run DIR PROGRAM…   runs the program with DISPLAY set to that server
# Without Xvfb the tests are skipped with a message, except under CI, where that is a failure.
set -u
mode=$1
dir=$2
shift 2

case "$mode" in
start)
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/pid"
    if ! command -v Xvfb >/dev/null 2>&1; then
        if [ -n "${CI:-}" ] && [ "${CI:-}" != "0" ] && [ "${CI:-}" != "false" ]; then
            echo "Xvfb is not installed (package xvfb): the X11 tests cannot run under CI"
            exit 1
        fi
        echo "Xvfb is not installed (package xvfb): the X11 tests are skipped"
        : >"$dir/display"
        exit 0
    fi
    # Xvfb writes the display number to the descriptor once it accepts connections. Its output
    # goes to a file, so that CTest does not wait for a pipe the server keeps open. Without
    # -noreset the server resets whenever its last client leaves, and a test that connects in that
    # moment is turned away.
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$dir/display.new" \
        </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/pid"
    tries=0
    while [ "$tries" -lt 200 ]; do
        if grep -q '^[0-9][0-9]*$' "$dir/display.new" 2>/dev/null; then
            echo ":$(cat "$dir/display.new")" >"$dir/display"
            rm -f "$dir/display.new"
            echo "Xvfb $(cat "$dir/pid") on display $(cat "$dir/display")"
            exit 0
        fi
        if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
            break
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
    echo "Xvfb did not start:"
    cat "$dir/xvfb.log"
    kill "$(cat "$dir/pid")" 2>/dev/null
    rm -f "$dir/pid"
    exit 1
    ;;
stop)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    # Only the server we started: a process id can be reused once it has ended.
    if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "Xvfb" ]; then
        kill "$pid"
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
    fi
    rm -f "$dir/pid" "$dir/display"
    exit 0
    ;;
run)
    display=$(cat "$dir/display" 2>/dev/null)
    if [ -n "$display" ]; then
        export DISPLAY="$display"
        export KESTREL_XVFB=1
    else
        unset DISPLAY
        export KESTREL_XVFB_SKIP="Xvfb is not installed (package xvfb)"
    fi
    exec "$@"
    ;;
esac
echo "usage: xvfb.sh start|stop|run DIR [PROGRAM...]"
exit 2
