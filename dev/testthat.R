# Runs the testthat suite against the package installed in the library
# named by the environment variable QUILLON_LIB, and writes "<passed>
# <failed>", counted in test blocks, to the file named by QUILLON_COUNTS.
# Stops before any test if quillon loads from anywhere else, so that a
# failed install is never tested through an older one. The argument
# "gctorture" runs every call of a registered routine under gctorture().
out <- Sys.getenv("QUILLON_COUNTS")
lib <- Sys.getenv("QUILLON_LIB")
options(quillon.gctorture = "gctorture" %in% commandArgs(trailingOnly = TRUE))

if (!nzchar(lib)) stop("QUILLON_LIB names no library")
loadNamespace("quillon", lib.loc = lib)
loaded_from <- getLoadedDLLs()[["quillon"]][["path"]]
if (!startsWith(normalizePath(loaded_from), paste0(normalizePath(lib), "/"))) {
  stop("quillon's library was loaded from ", loaded_from, ", not from ", lib)
}
cat("quillon", format(packageVersion("quillon", lib.loc = lib)), "from", lib, "\n")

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
