#!/usr/bin/env bash
# start DIR: starts a virtual X server for the Windows tests that show windows, on a display
# number that Xvfb picks itself (-displayfd), so that runs side by side never collide; the
# number goes to DIR/display, the server's process id to DIR/pid.
# stop DIR: ends that server (and only that one).
set -euo pipefail
dir="${2:?usage: $0 start|stop DIR}"

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  # Only while that process id is still our Xvfb: ids are reused.
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$pid"
    for _ in $(seq 50); do [ -e "/proc/$pid" ] || break; sleep 0.1; done
  fi
  rm -f "$dir/pid" "$dir/display"
}

case "$1" in
  start)
    mkdir -p "$dir"
    stop
    rm -f "$dir/display.partial"
    # Xvfb writes the number once it accepts connections.
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
      3>"$dir/display.partial" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 300); do
      if grep -q '^[0-9][0-9]*$' "$dir/display.partial" 2>/dev/null; then
        mv "$dir/display.partial" "$dir/display"
        exit 0
      fi
      [ -e "/proc/$(cat "$dir/pid")" ] || break
      sleep 0.1
    done
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    stop
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
