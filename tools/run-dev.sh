#!/usr/bin/env bash
# Runs the dev build against the local stand-in service. Registers the dev build as the
# user's handler of zentrova: links, so the sign-in round trip works on a real desktop.
# Without a display it runs on a virtual one, saves screenshots and says where they are.
set -euo pipefail
build="$(cd "${1:-build/default}" && pwd)"
app="$build/bin/zentrova-desktop-dev"
standin="$build/tools/standin/zentrova-standin"
id="ai.zentrova.desktop-dev"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$standin" --cert "$build/standin/standin-cert.pem" --key "$build/standin/standin-key.pem" \
  > "$build/standin.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "standin ready" "$build/standin.log" && break; sleep 0.1; done
echo "Stand-in service: https://localhost:8443 (log: $build/standin.log)"

register_handler() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  mkdir -p "$apps"
  sed -e "s|@EXEC@|$app|" -e "s|@NAME@|Zentrova (dev)|" -e "s|@ID@|$id|" packaging/zentrova.desktop.in \
    > "$apps/$id.desktop"
  xdg-mime default "$id.desktop" x-scheme-handler/zentrova 2>/dev/null || true
  update-desktop-database "$apps" 2>/dev/null || true
}

if [ -n "${DISPLAY:-}" ]; then
  register_handler
  echo "Starting $app"
  "$app"
  exit 0
fi

# No display: a virtual one with a window manager and a session bus.
shots="$build/screenshots"
mkdir -p "$shots"
display=":$(for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; break; }; done)"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
# The virtual display has only software GL: the engine's non-composited path paints reliably there.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
register_handler
"$app" > "$build/app.log" 2>&1 &
pids+=($!)
sleep 0.6
import -window root "$shots/1-splash.png"
sleep 4
import -window root "$shots/2-service.png"
"$app" 'zentrova://auth?token=newcomer' || true
sleep 3
import -window root "$shots/3-signed-in.png"
echo "No display here: ran on a virtual one. Screenshots:"
ls -1 "$shots"/*.png
