# Runs the testthat suite against the installed package and writes
# "<passed> <failed>", counted in test blocks, to the file named by the
# environment variable QUILLON_COUNTS. The argument "gctorture" runs every
# call of a registered routine under gctorture().
out <- Sys.getenv("QUILLON_COUNTS")
options(quillon.gctorture = "gctorture" %in% commandArgs(trailingOnly = TRUE))

results <- testthat::test_dir(
  "tests/testthat",
  package = "quillon",
  load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE
)
df <- as.data.frame(results)
bad <- df$failed > 0 | df$error
writeLines(sprintf("%d %d", sum(!bad), sum(bad)), out)
