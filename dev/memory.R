# Calls each registered routine a million times and fails if the process's
# resident memory grows by 1 MiB or more. The refused-argument path, which
# builds and raises a condition every time, gets a hundred thousand calls.
library(quillon)

rss_kib <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", status, value = TRUE)))
}

growth_kib <- function(call, times) {
  for (i in seq_len(times %/% 10)) call()
  invisible(gc())
  before <- rss_kib()
  for (i in seq_len(times)) call()
  invisible(gc())
  rss_kib() - before
}

routine <- function(name) get(name, envir = asNamespace("quillon"))
color <- routine("_quillon_term_color_mode_rcpp")
sixel <- routine("_quillon_query_sixel_support_rcpp")
tgp <- routine("_quillon_query_tgp_support_rcpp")
dim <- routine("_quillon_screen_dim_cpp")

cases <- list(
  list("term_color_mode_rcpp(TRUE)", function() .Call(color, TRUE), 1e6),
  list("query_sixel_support_rcpp(TRUE)", function() .Call(sixel, TRUE), 1e6),
  list("query_tgp_support_rcpp()", function() .Call(tgp), 1e6),
  list("screen_dim_cpp()", function() .Call(dim), 1e6),
  list("term_color_mode_rcpp(1:2), refused",
       function() tryCatch(.Call(color, 1:2), error = identity), 1e5),
  list("query_sixel_support_rcpp(\"x\"), refused",
       function() tryCatch(.Call(sixel, "x"), error = identity), 1e5)
)

failed <- 0
for (case in cases) {
  growth <- growth_kib(case[[2]], case[[3]])
  ok <- growth < 1024
  failed <- failed + !ok
  cat(sprintf("%-42s %8d calls  %+6.0f KiB  %s\n", case[[1]], as.integer(case[[3]]),
              growth, if (ok) "flat" else "GREW"))
}
quit(status = if (failed > 0) 1 else 0)
