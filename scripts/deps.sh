#!/usr/bin/env bash
# Installs what tarnwk needs to build, test and run on Debian 12 (run as root or with sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libpcre2-dev libxml2-dev libssl-dev  # libssl-dev: POP3 over TLS
  qt6-base-dev
  fonts-ipafont-gothic qt6-translations-l10n  # tray: the Japanese gothic fonts, Qt's texts in Japanese
  libfontconfig-dev  # tray: the installed Japanese font that stands in for a Windows face
  xdg-utils  # tray: lists and logs open in the desktop's text editor (xdg-mime, xdg-open)
  libasound2-dev libvorbis-dev libx11-dev sound-theme-freedesktop  # tray: sounds, Scroll Lock lamp
  xvfb  # tray tests: the full-screen test's X11 window reader against a virtual X server
  openbox trayer xdotool  # desktop tests: a window manager, a notification area, mouse and keys through the X server
  dovecot-pop3d nkf
  python3  # scripts/check-layers.py
  desktop-file-utils  # dialogs tests: the start-up entry checked by desktop-file-validate
  p7zip  # setup: 7zr unpacks the package (scripts/make-package.sh packs it)
  clang libclang-rt-14-dev  # scripts/fuzz.sh: the mail-decoder fuzz target (libFuzzer)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
