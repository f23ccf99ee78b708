#!/usr/bin/env bash
# Draws the program's pictures with ImageMagick; the PNGs are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
accent='rgb(255,138,61)'
dark='rgb(14,43,41)'
teal='rgb(18,50,47)'
ring='rgb(43,86,81)'

# Window icon: a rounded accent square holding a dark "B".
convert -size 64x64 xc:none -fill "$accent" -draw "roundrectangle 2,2 61,61 12,12" \
  -font "$font" -pointsize 46 -fill "$dark" -gravity center -annotate +1+1 B \
  -depth 8 -strip -define png:color-type=6 app_icon.png

# Logo: a teal disc with a ring and an accent "B".
convert -size 192x192 xc:none -fill "$teal" -stroke "$ring" -strokewidth 8 -draw "circle 96,96 96,8" \
  -stroke none -font "$font" -pointsize 120 -fill "$accent" -gravity center -annotate +2+4 B \
  -depth 8 -strip -define png:color-type=6 logo.png

# Tray base: the icon's shape at 32 by 32; the status dot is drawn over its lower right corner.
convert -size 32x32 xc:none -fill "$accent" -draw "roundrectangle 1,1 30,30 6,6" \
  -font "$font" -pointsize 24 -fill "$dark" -gravity center -annotate +0+0 B \
  -depth 8 -strip -define png:color-type=6 tray_base.png
