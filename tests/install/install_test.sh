#!/usr/bin/env bash
# The installed zub, as a user gets it.
#
#   install_test.sh layout BUILD DISC.cue   `cmake --install` into a temporary prefix: the programs
#       run from there (libzubdae.so and the plug-ins from the prefix, never from the build
#       tree), keep their files in the user's data folder, and the desktop entry, the AppStream
#       metainfo, the icons and the man pages are where the desktop looks and pass its checks.
#   install_test.sh package BUILD DISC.cue  the Debian package CPack makes: its files, its
#       dependencies (Debian packages, all installable here), lintian's verdict (nothing to say,
#       even pedantic), and its programs run unpacked.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
disc=$3
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check WHAT COMMAND...: runs the command, a failure counts
  local what=$1
  shift
  "$@" >"$t/out" 2>&1 || fail "$what: $(head -c 2000 "$t/out")"
}

# The disc lives outside both trees.
cp "$disc" "${disc%.cue}.bin" "$t/"
disc=$t/$(basename "$disc")

# Runs the programs of a tree rooted at $1 (bin/, lib/, share/ below it).
check_programs() {
  local root=$1
  local version
  version=$("$root/bin/zub" --version) || fail "zub --version did not run"
  [[ $(head -1 <<<"$version") =~ ^zub\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "zub --version said '$version'"
  grep -q '^Licence: GPL-3.0-or-later ' <<<"$version" || fail "zub --version names no licence"
  # The language comes from the environment: German for LANG=de_DE.UTF-8, the texts as written
  # for LANG=C.
  local usage
  usage=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8 "$root/bin/zub" --help) ||
    fail "zub --help did not run"
  [[ $usage == "Aufruf: zub "* ]] || fail "zub --help under LANG=de_DE.UTF-8 said '$usage'"
  usage=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C "$root/bin/zub" --help) ||
    fail "zub --help did not run"
  [[ $usage == "Usage: zub "* ]] || fail "zub --help under LANG=C said '$usage'"

  LD_DEBUG=libs "$root/bin/zubctl" --disc "$disc" toc >"$t/toc" 2>"$t/libs" ||
    fail "zubctl toc: $(cat "$t/toc")"
  [ "$(grep -c $'\taudio\t' "$t/toc")" -eq 4 ] || fail "zubctl toc: $(cat "$t/toc")"
  grep -q "calling init: $root/bin/../lib[^ ]*/libzubdae.so" "$t/libs" ||
    fail "libzubdae.so was not loaded from $root: $(grep zubdae "$t/libs" | head -5)"
  if grep -q "$build" "$t/libs"; then fail "zubctl reached into the build tree"; fi

  # The network commands run in zubctl-net (libexec/zub/): its own refusal of an option shows
  # that the command line reached it.
  if "$root/bin/zubctl" --disc "$disc" cddb --choose x >"$t/cddb" 2>&1; then
    fail "zubctl cddb took --choose x"
  fi
  grep -q -- '--choose needs a number' "$t/cddb" || fail "zubctl cddb: $(cat "$t/cddb")"

  # The plug-ins that come with zub: listed from the installed plug-in folder and loaded.
  "$root/bin/zubctl" plugin >"$t/plugins" 2>&1 || fail "zubctl plugin: $(cat "$t/plugins")"
  grep -Eq "^file: $root/lib/([^/]+/)?zub/plugins/dsp_stereo_tools.so$" "$t/plugins" ||
    fail "no stereo tools in the plug-in folder: $(cat "$t/plugins")"
  grep -q "^  2  Channel Swap$" "$t/plugins" || fail "stereo tools' modules: $(cat "$t/plugins")"
  grep -q "^  0  Vocal Remover$" "$t/plugins" || fail "vocal remover's modules: $(cat "$t/plugins")"
}

if [ "$mode" = layout ]; then
  prefix=$t/prefix
  cmake --install "$build" --prefix "$prefix" >"$t/install.log" ||
    { cat "$t/install.log"; exit 1; }
  for program in bin/zub bin/zubctl bin/mkdisc libexec/zub/zubctl-net; do
    [ -x "$prefix/$program" ] || fail "$program missing"
  done
  check_programs "$prefix"
  for program in bin/zub bin/zubctl libexec/zub/zubctl-net; do
    if readelf -d "$prefix/$program" | grep -q "$build"; then
      fail "$program's run path points into the build tree"
    fi
  done

  # The desktop's files, and its own checks of them.
  share=$prefix/share
  check "desktop-file-validate" desktop-file-validate "$share/applications/net.zubplayer.zub.desktop"
  grep -q '^MimeType=.*x-content/audio-cdda;' "$share/applications/net.zubplayer.zub.desktop" ||
    fail "the desktop entry does not offer itself for audio CDs"
  metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
  check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
  grep -q '<launchable type="desktop-id">net.zubplayer.zub.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch net.zubplayer.zub.desktop"
  [ -f "$share/icons/hicolor/scalable/apps/net.zubplayer.zub.svg" ] || fail "no scalable icon"
  for size in 16 32 48 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/net.zubplayer.zub.png
    if [ ! -f "$png" ]; then
      fail "no ${size}x${size} icon"
    elif [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" != \
           "$size $size" ]; then
      fail "the ${size}x${size} icon is not ${size} pixels square"
    fi
  done
  for page in zub zubctl mkdisc; do
    file=$share/man/man1/$page.1.gz
    MANWIDTH=80 man --warnings -l "$file" >"$t/man.txt" 2>"$t/man.err" || fail "man $page failed"
    [ ! -s "$t/man.err" ] || fail "man $page warns: $(cat "$t/man.err")"
    grep -q "^NAME" "$t/man.txt" && grep -q "^SYNOPSIS" "$t/man.txt" ||
      fail "man $page renders no NAME and SYNOPSIS"
    file=$share/man/de/man1/$page.1.gz
    MANWIDTH=80 man --warnings -l "$file" >"$t/man.txt" 2>"$t/man.err" || fail "man de/$page failed"
    [ ! -s "$t/man.err" ] || fail "man de/$page warns: $(cat "$t/man.err")"
    grep -q "^BEZEICHNUNG" "$t/man.txt" || fail "man de/$page renders no BEZEICHNUNG"
  done
  [ -f "$share/zub/translations/zub_de.qm" ] || fail "no German translation"
  [ -f "$share/doc/zub/copyright" ] || fail "no copyright file"

  # An installed zub keeps its files in the user's data folder, even where it could write to its
  # own (as here, in a prefix of the user's): it names the disc from the cache there, and says so
  # to the desktop's media controls (MPRIS) on a session bus of this test's own.
  home=$t/home
  mkdir -p "$home/.local/share/zub"
  id=$("$prefix/bin/zubctl" --disc "$disc" discid | head -1)
  printf '[Title]\nTitle=Demo Tones\n[Tracks]\nTrack0=First Light\nTrack1=Second\n' \
    >"$home/.local/share/zub/$id.cddb"
  cat >"$t/session.sh" <<'SESSION'
"$@" &
zub=$!
ask() {  # ask PROPERTY: the player's property, as dbus-send prints it
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zub /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>&1
}
for _ in $(seq 300); do
  ask Metadata | grep -q 'First Light' && break
  kill -0 "$zub" 2>/dev/null || break
  sleep 0.1
done
ask Metadata
ask PlaybackStatus
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zub /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null 2>&1
for _ in $(seq 100); do
  kill -0 "$zub" 2>/dev/null || exit 0
  sleep 0.1
done
echo "zub did not quit"
kill "$zub"
SESSION
  (
    cd "$t"
    exec env -u ZUB_DATA_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
      QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:/nonexistent \
      timeout 60 dbus-run-session -- bash "$t/session.sh" "$prefix/bin/zub" --disc "$disc"
  ) >"$t/session.log" 2>&1 || fail "the session with zub failed: $(cat "$t/session.log")"
  grep -q 'string "Demo Tones"' "$t/session.log" && grep -q 'string "First Light"' "$t/session.log" ||
    fail "the installed zub did not name the disc from ~/.local/share/zub: $(cat "$t/session.log")"
  grep -q 'string "Stopped"' "$t/session.log" || fail "no playback status: $(cat "$t/session.log")"
  if grep -q "zub did not quit" "$t/session.log"; then fail "Quit did not end zub"; fi

  # What the desktop hands zub, on a session bus of this test's own: the desktop entry launched
  # with the disc's file, zub as the audio-CD handler while it runs, a second launch that hands
  # its disc to the running player and ends, commands for the running player, and the user's
  # mimeapps.list as it was (byte for byte) after a start that could not open its window and
  # after the player ended.
  mkdir -p "$home/.config"
  printf '# mine\n[Default Applications]\nx-content/audio-cdda=discplayer.desktop;\n\n[Added Associations]\ntext/html=b.desktop\n' \
    >"$home/.config/mimeapps.list"
  cp "$home/.config/mimeapps.list" "$t/mimeapps.before"
  cat >"$t/desktop.sh" <<'SESSION'
t=$1 disc=$2 entry=$3
problem() { echo "PROBLEM: $*"; }
ask() {  # ask PROPERTY: the player's property, as dbus-send prints it
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zub /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>&1
}
names() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.ListNames | grep -c 'org.mpris.MediaPlayer2.zub'; }
until_() {  # until_ SECONDS COMMAND...: true once the command succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done
}
named() { ask Metadata | grep -q 'First Light'; }
unnamed() { ! ask Metadata | grep -q 'First Light' && ask Metadata | grep -q 'array'; }
if env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 zub --disc "$disc" \
     >"$t/nodisplay.log" 2>&1; then
  problem "zub started without a display"
fi
cmp -s "$HOME/.config/mimeapps.list" "$t/mimeapps.before" ||
  problem "a start without a display changed mimeapps.list: $(cat "$HOME/.config/mimeapps.list")"
if zub --pause >"$t/pause.log" 2>&1; then problem "zub --pause succeeded with no player"; fi
grep -q 'no player is running' "$t/pause.log" || problem "zub --pause said: $(cat "$t/pause.log")"

gio launch "$entry" "$disc" || problem "gio launch failed"
until_ 30 named || problem "the launched zub did not take the disc: $(ask Metadata)"
gio mime x-content/audio-cdda >"$t/mime.log" 2>&1
grep -q 'net.zubplayer.zub.desktop' "$t/mime.log" || problem "the audio-CD handler is not zub: $(cat "$t/mime.log")"
zub --eject || problem "zub --eject failed"
until_ 30 unnamed || problem "--eject left the disc: $(ask Metadata)"
start=$SECONDS
timeout 30 zub "$disc" >"$t/second.log" 2>&1 || problem "the second launch failed: $(cat "$t/second.log")"
until_ 30 named || problem "the running zub did not take the second launch's disc: $(ask Metadata)"
[ "$(names)" = 1 ] || problem "$(names) players on the bus"
zub --show || problem "zub --show failed"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zub /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null 2>&1
until_ 20 test "$(names)" = 0 || problem "Quit did not end zub"
sleep 0.5
cmp -s "$HOME/.config/mimeapps.list" "$t/mimeapps.before" ||
  problem "mimeapps.list after the run: $(od -c "$HOME/.config/mimeapps.list" | head -20)"
if zub --next >/dev/null 2>&1; then problem "zub --next succeeded after the player ended"; fi
SESSION
  (
    cd "$t"
    exec env -u ZUB_DATA_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
      PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$share:/usr/share" \
      QT_QPA_PLATFORM=offscreen PULSE_SERVER=unix:/nonexistent \
      timeout 150 dbus-run-session -- bash "$t/desktop.sh" "$t" "$disc" \
      "$share/applications/net.zubplayer.zub.desktop"
  ) >"$t/desktop.log" 2>&1 || fail "the desktop session failed: $(cat "$t/desktop.log")"
  if grep -q PROBLEM "$t/desktop.log"; then fail "$(grep PROBLEM "$t/desktop.log")"; fi

  if ls "$prefix/bin" | grep -qv '^\(zub\|zubctl\|mkdisc\)$'; then
    fail "files appeared beside the installed programs: $(ls "$prefix/bin")"
  fi
elif [ "$mode" = package ]; then
  (cd "$t" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$t/pkg") >"$t/cpack.log" 2>&1 ||
    { cat "$t/cpack.log"; exit 1; }
  deb=$(ls "$t"/pkg/zub_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  # What the programs load: Qt (windows, D-Bus, the CDDB line client), the sound server's
  # library, libcdio behind libzubdae.so, libpng behind zubctl's pictures.
  for package in libqt6widgets6 libqt6gui6 libqt6network6 libqt6dbus6 libpulse0 libcdio19 \
                 libcdio-cdda2 libcdio-paranoia2 libpng16-16 libstdc++6; do
    [[ ", $depends," == *", $package "* ]] || fail "Depends lacks $package: $depends"
  done
  # Every dependency is a Debian package this system has (so apt-get can satisfy it).
  for package in $(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/|.*//' | tr -d ' '); do
    dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is not a Debian package here"
  done
  dpkg-deb -c "$deb" | awk '{print $6}' >"$t/files"
  for file in ./usr/bin/zub ./usr/bin/zubctl ./usr/libexec/zub/zubctl-net ./usr/bin/mkdisc \
              ./usr/share/applications/net.zubplayer.zub.desktop \
              ./usr/share/man/man1/zub.1.gz ./usr/share/man/man1/zubctl.1.gz \
              ./usr/share/man/man1/mkdisc.1.gz ./usr/share/doc/zub/copyright \
              ./usr/share/doc/zub/changelog.gz ./usr/share/zub/translations/zub_de.qm \
              ./usr/share/icons/hicolor/scalable/apps/net.zubplayer.zub.svg; do
    grep -qx "$file" "$t/files" || fail "the package lacks $file"
  done
  # zub's own libraries, which nothing else uses, in its private folder.
  grep -Eq '^\./usr/lib/([^/]+/)?zub/libzubdae\.so$' "$t/files" || fail "the package lacks libzubdae.so"
  grep -Eq '^\./usr/lib/([^/]+/)?zub/libtagwell\.so$' "$t/files" || fail "the package lacks libtagwell.so"
  grep -Eq '^\./usr/lib/([^/]+/)?zub/plugins/dsp_vocal_remover\.so$' "$t/files" ||
    fail "the package lacks the plug-ins"
  if grep -q "$build" "$t/files"; then fail "the package holds build paths"; fi
  # What a distribution's reviewer runs first: no error, no warning, nothing pedantic.
  lintian --pedantic --fail-on none "$deb" >"$t/lintian" 2>&1 || fail "lintian did not run: $(cat "$t/lintian")"
  if grep -Eq '^[EWP]: ' "$t/lintian"; then fail "lintian: $(cat "$t/lintian")"; fi
  dpkg-deb -x "$deb" "$t/root"
  check_programs "$t/root/usr"
else
  echo "usage: install_test.sh layout|package BUILD DISC.cue" >&2
  exit 2
fi

[ "$failures" -eq 0 ] || exit 1
echo "install_test $mode: ok"
