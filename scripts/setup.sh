#!/usr/bin/env bash
# Installs every Debian package zub needs to build, test and run. This is the only place the
# package list lives. Packages already present are skipped; nothing is asked interactively.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # CD access
  libcdio-dev libcdio-paranoia-dev libiso9660-dev
  # MusicBrainz disc identifiers
  libdiscid-dev
  # the MusicBrainz web service's replies
  nlohmann-json3-dev
  # sound server and its tools (the tests start a private server)
  libpulse-dev pulseaudio pulseaudio-utils
  # windows, painting, line client
  qt6-base-dev libgl-dev
  # images written by zubctl
  libpng-dev
  # benchmark peers only (a whole player with its spectrum analyser: the player benchmark's peer)
  libfftw3-dev sox audacious audacious-plugins
  # looking at the program: a virtual display and screenshots; a headless Wayland compositor and
  # Qt's Wayland platform plugin for the native Wayland run
  xvfb x11-apps x11-utils imagemagick xdotool weston qt6-wayland
  # load beside the tests (the thread tests must hold on a busy machine)
  stress-ng
  # formatting
  clang-format
  # the desktop: installed files checked (desktop entry, AppStream, man pages), icons drawn,
  # MPRIS on a private session bus, the package's dependencies; the desktop entry launched and
  # the audio-CD handler asked for as the desktop does (gio), with the desktop's MIME types
  desktop-file-utils appstream man-db dbus dbus-bin librsvg2-bin playerctl dpkg-dev
  libglib2.0-bin shared-mime-info
  # the Debian package's own checks (the install_package test runs lintian on it)
  lintian
  # translations: lupdate and lrelease, and CMake's Qt6LinguistTools that runs them
  qt6-l10n-tools qt6-tools-dev
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizers, and the symbolizer
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
