#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for one purpose:
#   scripts/setup.sh [run]     building and running Lyrovant
#   scripts/setup.sh test      the above, plus what the tests need
#   scripts/setup.sh training  the above for running, plus what generating the beat corpus and
#                              training the beat network need
# Idempotent: each step checks first and returns at once when its part is present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party"
purpose="${1:-run}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

run_packages=(
  # build
  cmake ninja-build g++ pkg-config ccache git ca-certificates
  # JUCE and what its Debian build needs
  juce-modules-source libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
  libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev libgl-dev
  # libraries
  librubberband-dev libtag1-dev libeigen3-dev xtensor-dev nlohmann-json3-dev libspeexdsp-dev
  libstb-dev zlib1g-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libswscale-dev libavfilter-dev libfftw3-dev libmpg123-dev
  # fonts embedded at build time
  fonts-roboto-unhinted
  # MP3 export runs the lame encoder
  lame
  # the piano bar's samples are rendered at build time from FluidR3's grand piano
  fluidsynth fluid-soundfont-gm
  # the plasma and inferno colour tables are written at build time from matplotlib
  python3-matplotlib
)
# Song generation for the beat corpus and the demo song.
corpus_packages=(
  python3-mido python3-numpy fluidsynth sox
  fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont
  # the separation corpus' sung vocal lines
  espeak-ng
  # the training songs' second renderer (TiMidity++ with its freepats patches) and MP3 round trips
  timidity freepats lame
  # recorded drum kits that play the separation corpus' drums
  hydrogen-drumkits
)
test_packages=(
  libgtest-dev libgmock-dev
  # GUI tests: a virtual display, input events and screenshots
  xvfb xauth xdotool imagemagick
  # the OpenGL waveform view's test and benchmark on that display: Mesa's GLX and its software renderer
  libglx-mesa0 libgl1-mesa-dri
  # a display scale of 1.5 for the program: the root window's work area (xprop) and the
  # desktop's per-screen scale key (dconf)
  x11-utils dconf-cli
  # test media
  sox ffmpeg
  # test networks, the corpus generator's and the trainer's tests (TimGM6mb and MuseScore
  # General; FluidR3 trains, and renders half the chord-recognition test's music), the beat
  # evaluation against aubio, and the note analyser's evaluation (mir_eval scoring, aubionotes beside it)
  python3-onnx python3-numpy python3-scipy python3-mido python3-mir-eval python3-torch
  fluidsynth timgm6mb-soundfont musescore-general-soundfont fluid-soundfont-gm aubio-tools
  timidity freepats espeak-ng hydrogen-drumkits
  # the playback benchmark compares with the rubberband command
  rubberband-cli
  # tools/fonts/make_chord_symbol_font.py rebuilds the chord-symbol font from these two fonts
  python3-fontforge fonts-oflb-euterpe fonts-dejavu-core
  # the install test validates the desktop entry and the MIME definitions
  desktop-file-utils shared-mime-info
  # the OSC GUI test talks to the running program with oscsend and listens with oscdump
  liblo-tools
  # the MusicXML export's tests read the written scores with MuseScore 3 and with musicxml2ly,
  # whose output LilyPond must compile; the MIDI export's test reads its file with python3-mido
  musescore3 lilypond
)
training_packages=("${corpus_packages[@]}" python3-onnx python3-torch python3-mir-eval aubio-tools)

case "$purpose" in
  run)      apt_packages=("${run_packages[@]}") ;;
  test)     apt_packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  training) apt_packages=("${run_packages[@]}" "${training_packages[@]}") ;;
  corpus)   apt_packages=("${corpus_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|training|corpus]" >&2; exit 2 ;;
esac
# ONNX Runtime's library comes from npm; the machine image ships Node.js, Debian's npm is the fallback.
[ "$purpose" = corpus ] || command -v npm >/dev/null 2>&1 || apt_packages+=(npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Each name once, in order.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$purpose" != corpus ] || { echo "setup: done"; exit 0; }

# ONNX Runtime shared library, loaded at run time by path.
ort_version=1.30.0
ort_sha=ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23
ort_lib="$third/onnxruntime/lib/libonnxruntime.so.1"
if [ ! -f "$ort_lib" ] || ! echo "$ort_sha  $ort_lib" | sha256sum -c --quiet - 2>/dev/null; then
  echo "setup: fetching onnxruntime-node@$ort_version"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null && tar xzf onnxruntime-node-*.tgz)
  mkdir -p "$(dirname "$ort_lib")"
  cp "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_lib.tmp"
  echo "$ort_sha  $ort_lib.tmp" | sha256sum -c --quiet -
  mv "$ort_lib.tmp" "$ort_lib"
  rm -rf "$tmp"
fi

# essentia.js, the evaluation's second peer (tools/quality/peers.py): its WebAssembly build runs
# under Node.js, from the npm registry the machine's npm configuration names.
essentia_version=0.1.3
if [ "$purpose" = test ] && [ ! -f "$third/npm/node_modules/essentia.js/package.json" ]; then
  echo "setup: installing essentia.js@$essentia_version"
  mkdir -p "$third/npm"
  npm install --silent --no-audit --no-fund --prefix "$third/npm" "essentia.js@$essentia_version" >/dev/null
fi

# ONNX Runtime C API headers from Debian trixie's -dev package; nothing of trixie is installed.
# The archive is the one this machine's apt sources use for its own release (whatever mirror or
# proxy that is); apt itself reads the sources, so both the one-line and the deb822 form count.
# The temporary sources replace only the source lists: apt.conf and apt.conf.d (proxies and
# the like) still apply.
debian_archive() {
  local codename uri
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  uri="$(apt-get indextargets --no-release-info --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' \
         | awk -v rel="$codename" '$1 == "deb" && $2 == rel && $3 == "main" && !n++ { print $4 }')"
  [ -n "$uri" ] || return 1
  echo "${uri%/}"
}
ort_inc="$third/onnxruntime/include/onnxruntime_c_api.h"
if [ ! -f "$ort_inc" ]; then
  echo "setup: fetching the ONNX Runtime headers"
  if ! archive="$(debian_archive)"; then
    echo "setup: no Debian archive with 'main' for this release in the apt sources" \
         "(/etc/apt/sources.list, /etc/apt/sources.list.d); cannot fetch the ONNX Runtime headers" >&2
    exit 1
  fi
  tmp="$(mktemp -d)"
  mkdir -p "$tmp/etc" "$tmp/lists/partial" "$tmp/cache/archives/partial"
  cat > "$tmp/etc/trixie.sources" <<SRC
Types: deb
URIs: $archive
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  aptopts=(-o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$tmp/etc"
           -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache" -o APT::Get::List-Cleanup=0)
  apt-get "${aptopts[@]}" update -q >/dev/null
  (cd "$tmp" && apt-get "${aptopts[@]}" download libonnxruntime-dev >/dev/null)
  dpkg-deb -x "$tmp"/libonnxruntime-dev_*.deb "$tmp/x"
  mkdir -p "$third/onnxruntime/include"
  cp -r "$tmp/x/usr/include/onnxruntime/." "$third/onnxruntime/include/"
  rm -rf "$tmp"
fi

echo "setup: done"
