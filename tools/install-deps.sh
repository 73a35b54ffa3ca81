#!/usr/bin/env bash
# Installs the Debian packages the reader needs to build, run and be tested. Only what is missing
# is installed, so running it again costs nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ccache
  libwxgtk3.2-dev libgtk-3-dev libmpg123-dev libsdl2-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev
  # lesson making (spectrograms, JPEG writing) and slower playback with the pitch kept
  libfftw3-dev libturbojpeg0-dev librubberband-dev
  # lessons from any audio or video file: FFmpeg's libraries to decode, LAME for the lesson's MP3
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libmp3lame-dev
  # placing a transcript by what is said: the recogniser, its US English model, and espeak-ng's
  # phonemes for words outside the model's dictionary; LibriVox utterances for the lesson bench
  libpocketsphinx-dev pocketsphinx-en-us libespeak-ng-dev pocketsphinx-testdata
  # run: code page conversion of script pages, a CJK font for Japanese texts
  nkf fonts-ipafont-gothic
  # tests and screenshots without a display
  xvfb xauth imagemagick
  # generated recordings for the lesson maker's tests; install checks
  espeak-ng sox lame mpg123 ffmpeg desktop-file-utils appstream
  # install and package checks: manual pages, MIME database, content types, the Debian package
  groff-base shared-mime-info libglib2.0-bin dpkg-dev lintian
  # fuzzing (fuzz/run-fuzzers.sh): clang's libFuzzer and sanitizers, CPU time per harness
  clang libclang-rt-14-dev time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
