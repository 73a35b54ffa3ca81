#!/usr/bin/env bash
# Sets up everything the reader needs, builds it and opens it on the bundled sample lesson.
# The lesson is copied to ~/varnel-lessons first, so that your progress (priorities, bookmark)
# is kept there and the copy in this folder stays as it came.
# Without a display the reader runs under a virtual X server: a screenshot is saved and the
# sound goes to a raw file (SDL's disk driver); both paths are printed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target varnel-reader harvexa

lessons="${VARNEL_LESSONS:-$HOME/varnel-lessons}"
mkdir -p "$lessons"
memo_list="$(ls samples/*.wmo | head -n 1)"
name="$(basename "$memo_list" .wmo)"
for f in samples/"$name"*; do
  [ -e "$lessons/$(basename "$f")" ] || cp "$f" "$lessons/"
done
lesson="$lessons/$name.mp3"
echo "Opening $lesson"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/varnel-reader "$lesson"
fi

shot="$here/build/reader-screenshot.png"
audio="$here/build/reader-audio.raw"
rm -f "$shot" "$audio"
# The disk driver paces its writes like a sound card, so the file holds what was played with the
# short silences around it.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" & pid=$!
  sleep "${VARNEL_SCREENSHOT_DELAY:-6}"
  import -window root "$3"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ build/bin/varnel-reader "$lesson" "$shot"
echo "No display: the reader ran under Xvfb."
echo "Screenshot: $shot"
echo "Sound played (raw PCM as decoded): $audio"
