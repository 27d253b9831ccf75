# Draws the benchmark's figures: for each workload, the median time of ours
# and of every peer relative to the floor, against the sequence's size, with
# a bar for each ratio's spread (each time between its quartiles).
# Usage: Rscript bench/plot.R figures.csv plot.png
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2)
figures <- read.csv(args[[1]], stringsAsFactors = FALSE)
figures <- figures[figures$implementation != "replace", ]

implementations <- c("ours", "memchr-and-append", "find-and-append", "byte loop", "in-place")
colours <- c("black", "#1b9e77", "#d95f02", "#7570b3", "grey60")
workloads <- unique(figures$workload)
# A run whose filter left no workload has nothing to draw.
if (length(workloads) == 0) {
  message("no workload ran: no picture")
  quit(save = "no")
}
sizes <- sort(unique(figures$size))
size_label <- ifelse(sizes >= 2^20, paste(sizes / 2^20, "MiB"), paste(sizes / 2^10, "KiB"))

png(args[[2]], width = 1200, height = 900, res = 120)
# As many panels as workloads ran: a filtered run may have only some.
panels <- if (length(workloads) <= 2) c(1, length(workloads)) else c(2, 2)
par(mfrow = panels, mar = c(4, 4.5, 2.5, 1), oma = c(3, 0, 2, 0))
for (workload in workloads) {
  rows <- figures[figures$workload == workload, ]
  plot(NULL, log = "xy", xlim = range(sizes), ylim = range(1, rows$per_floor_low, rows$per_floor_high),
       xaxt = "n", xlab = "sequence size", ylab = "time / floor", main = workload)
  axis(1, at = sizes, labels = size_label, cex.axis = 0.8, gap.axis = 0)
  abline(h = 1, lty = 3)
  for (i in seq_along(implementations)) {
    line <- rows[rows$implementation == implementations[[i]], ]
    line <- line[order(line$size), ]
    lines(line$size, line$per_floor, type = "b", pch = 19, col = colours[[i]],
          lwd = if (implementations[[i]] == "ours") 3 else 1.5)
    segments(line$size, line$per_floor_low, line$size, line$per_floor_high, col = colours[[i]])
  }
}
par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
plot.new()
legend("bottom", legend = implementations, col = colours, lwd = 2, pch = 19, bty = "n",
       horiz = TRUE, cex = 0.9)
mtext("tgp_passthrough() and its peers, relative to copying the finished envelope",
      side = 3, line = -1.5, cex = 1.1)
invisible(dev.off())
