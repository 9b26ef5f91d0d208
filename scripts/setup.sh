#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build, run and test Lyrovant.
# Idempotent: each step checks first and returns at once when its part is present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

apt_packages=(
  # build
  cmake ninja-build g++ pkg-config ccache git ca-certificates
  # JUCE and what its Debian build needs
  juce-modules-source libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
  libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev libgl-dev
  # tests
  libgtest-dev libgmock-dev
  # libraries
  librubberband-dev libtag1-dev libeigen3-dev xtensor-dev nlohmann-json3-dev libspeexdsp-dev
  libstb-dev zlib1g-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libswscale-dev libfftw3-dev libmpg123-dev
  # fonts embedded at build time
  fonts-roboto-unhinted
  # headless GUI and test media
  xvfb xauth x11-utils xdotool imagemagick sox ffmpeg lame rubberband-cli
  python3-onnx python3-numpy python3-scipy
  # reference beat tracker for the beat-analysis benchmark
  aubio-tools
  # synthesized beat corpus: MIDI rendering, soundfonts, evaluation
  fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont
  python3-mido python3-mir-eval
  # training the built-in beat network (CPU)
  python3-torch
)
# ONNX Runtime's library comes from npm; the machine image ships Node.js, Debian's npm is the fallback.
command -v npm >/dev/null 2>&1 || apt_packages+=(npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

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

# ONNX Runtime C API headers from Debian trixie's -dev package; nothing of trixie is installed.
ort_inc="$third/onnxruntime/include/onnxruntime_c_api.h"
if [ ! -f "$ort_inc" ]; then
  echo "setup: fetching the ONNX Runtime headers"
  tmp="$(mktemp -d)"
  mkdir -p "$tmp/etc" "$tmp/lists/partial" "$tmp/cache/archives/partial"
  cat > "$tmp/etc/trixie.sources" <<SRC
Types: deb
URIs: http://deb.debian.org/debian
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
