#!/usr/bin/env bash
# Renders the icon's PNG sizes with ImageMagick's own drawing (no SVG library needed). The
# drawing below is the same picture as org.example.VarnelReader.svg; change both together.
set -euo pipefail
cd "$(dirname "$0")"
drawing=$(cat <<'MVG'
viewbox 0 0 1024 1024
scale 8,8
fill '#1d2b53' roundrectangle 8,8 120,120 20,20
fill '#ff8a3d'
roundrectangle 22,52 30,76 4,4
roundrectangle 36,38 44,90 4,4
roundrectangle 50,28 58,100 4,4
roundrectangle 64,44 72,84 4,4
roundrectangle 78,34 86,94 4,4
roundrectangle 92,50 100,78 4,4
push graphic-context
translate 88,92
rotate -40
translate -88,-92
stroke '#0f1730' stroke-width 3 stroke-linejoin round
fill '#ffd23f' roundrectangle 62,84 108,98 2,2
fill '#f4e3c1' polygon 108,84 122,91 108,98
stroke none fill '#0f1730' polygon 117,88.5 122,91 117,93.5
pop graphic-context
MVG
)
for size in 16 22 24 32 48 64 128 256; do
  /usr/bin/convert -size 1024x1024 xc:none -draw "$drawing" -filter Lanczos -resize "${size}x${size}" \
    -strip "PNG32:org.example.VarnelReader-$size.png"
done
