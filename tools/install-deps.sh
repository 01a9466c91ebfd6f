#!/usr/bin/env bash
# Installs, from Debian's packages, what building, running and testing need. Packages that
# are already installed are skipped; with all of them present nothing is fetched.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libbrotli-dev nlohmann-json3-dev
  libicu-dev libpcre2-dev libcpp-httplib-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  # running and testing the GUI for real
  xvfb openbox xdotool wmctrl x11-utils imagemagick dbus dbus-x11 python3-dbusmock
  xdg-utils desktop-file-utils curl librsvg2-bin hyperfine
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
