#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libicu-dev
  fonts-dejavu-core
  xvfb xauth x11-utils xdotool imagemagick openbox xclip python3-xlib
  lintian man-db
  desktop-file-utils appstream dpkg-dev file
  dbus dbus-x11 at-spi2-core python3 python3-gi gir1.2-atspi-2.0 python3-pyatspi
  orca speech-dispatcher
  clang-14 libclang-rt-14-dev clang-format-14
  locales
  iso-codes libglib2.0-data libgtk-3-common libc-l10n
  hunspell-ar hunspell-bn hunspell-bo hunspell-de-de hunspell-el hunspell-fr hunspell-gu hunspell-he
  hunspell-hi hunspell-kk hunspell-ko hunspell-lo hunspell-lt hunspell-ml hunspell-pl hunspell-ru
  hunspell-si hunspell-te hunspell-th hunspell-uk hunspell-vi
  wamerican
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}; run as root (or install them with apt-get)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
