#!/usr/bin/env bash
# Renders the program icon's PNG sizes from icon.svg with ImageMagick; run after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  # Drawn at four times the size, then scaled down, so that small sizes keep smooth edges.
  convert -background none -density $((96 * size / 64 * 4)) icon.svg -resize "${size}x${size}" \
    "png32:icon-${size}.png"
done
