#!/usr/bin/env bash
# Renders the application icon's images from the two drawings: the small drawing for 16 and 32
# pixels (legible at that size), the detailed one for 48 and 256; then packs them into vellum.ico.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 vellum-small.svg -o vellum-16-rgba.png
/usr/bin/convert vellum-16-rgba.png -colors 256 PNG8:vellum-16.png
rm vellum-16-rgba.png
rsvg-convert -w 32 -h 32 vellum-small.svg -o vellum-32.png
rsvg-convert -w 48 -h 48 vellum.svg -o vellum-48.png
rsvg-convert -w 256 -h 256 vellum.svg -o vellum-256.png
/usr/bin/convert vellum-16.png vellum-32.png vellum-48.png vellum-256.png vellum.ico
