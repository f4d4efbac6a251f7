#!/bin/sh
# Renders the program icon and the About box picture from their SVG sources
# (rsvg-convert, Debian package librsvg2-bin). The PNGs are kept with the
# sources, so a build needs neither this script nor the tool.
set -e
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/tavolin.svg" -o "$here/tavolin-$size.png"
done
rsvg-convert -w 60 -h 75 "$here/../../src/ui/about/ifoto.svg" -o "$here/../../src/ui/about/ifoto.png"
