#!/usr/bin/env bash
# Checks the Debian packages the host build needs and installs the missing ones when run
# as root; otherwise prints the command that installs them and fails. Quiet when all is
# there.
set -euo pipefail

packages=(
  cmake            # configure, ctest
  ninja-build      # the generator
  gcc g++          # C and C++ compilers (the project enables both languages)
  pkg-config       # finds libpng
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi  # the chip images
  libpng-dev       # the simulator's pictures
  libgtest-dev     # the tests
  libgmock-dev
  libbenchmark-dev # bench/
  libunicorn-dev   # the emulated core that runs the chip images
  gdb-multiarch    # debugging the chip images on the simulated board, and its tests
  sigrok-cli       # the tests decode the simulator's waveform files with it
  libsdl2-dev      # the simulator's live window
  xvfb xdotool x11-apps  # the window's tests: a display of their own, mouse and keys, screenshots
  python3          # the simulator tests read its summary.json and JUnit XML
  libxml2-utils    # xmllint: the JUnit file checked against its schema
  chromium         # the simulator's report page and the web page are opened headless by their tests
  emscripten node-acorn  # the web page's WebAssembly build (scripts/web.sh); its optimizer needs acorn
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "install them with:" >&2
  echo "  sudo sh -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
  exit 1
fi
