# Draws the package's logo, man/figures/logo.png, and the favicons that
# pkgdown's head links, pkgdown/favicon/*.png, offline with base R: the test
# image that the package's tests draw through tmux, its left half red and its
# right half blue. Run from the repository's root after changing it:
#   Rscript dev/make-logo.R
draw <- function(path, size) {
  png(path, width = size, height = size, bg = "transparent")
  par(mar = c(0, 0, 0, 0))
  plot.new()
  plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")
  rect(0, 0, 0.5, 1, col = "#ff0000", border = NA)
  rect(0.5, 0, 1, 1, col = "#0000ff", border = NA)
  invisible(dev.off())
}
draw("man/figures/logo.png", 240)
dir.create("pkgdown/favicon", showWarnings = FALSE)
draw("pkgdown/favicon/favicon-16x16.png", 16)
draw("pkgdown/favicon/favicon-32x32.png", 32)
draw("pkgdown/favicon/apple-touch-icon.png", 180)
for (size in c(120, 76, 60)) {
  draw(sprintf("pkgdown/favicon/apple-touch-icon-%dx%d.png", size, size), size)
}
