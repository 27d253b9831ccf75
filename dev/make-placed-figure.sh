#!/usr/bin/env bash
# Makes man/figures/placed-image.png, the guide's picture of an image at a
# chosen cell: xterm's screen of the guide's program drawing img2sixel's
# rose at row 8, column 30 of its pane through tmux 3.3a, as the xterm
# suite keeps it, cut to its top left, with that row and column shaded and
# the cell outlined, at twice its size. Run the scene first:
#   bash dev/test.sh xterm --only rose-program && bash dev/make-placed-figure.sh
set -eu
cd "$(dirname "$0")/.."
bash dev/deps.sh convert
screen=build/logs/xterm/xterm-rose-program-tmux.png
[ -f "$screen" ] || { echo "no $screen: run bash dev/test.sh xterm --only rose-program" >&2; exit 1; }
# The suite's xterm has cells of 6 x 13 pixels inside a border of 2.
left=$((2 + 29 * 6)) top=$((2 + 7 * 13))
convert "$screen" -crop 330x160+0+0 +repage \
  -fill 'rgba(0,90,255,0.18)' -stroke none \
  -draw "rectangle 2,$top $((left - 1)),$((top + 12))" \
  -draw "rectangle $left,2 $((left + 5)),$((top - 1))" \
  -fill none -stroke 'rgb(0,90,255)' -strokewidth 1 \
  -draw "rectangle $((left - 1)),$((top - 1)) $((left + 6)),$((top + 13))" \
  -filter point -resize 200% -strip man/figures/placed-image.png
echo "man/figures/placed-image.png from $screen"
