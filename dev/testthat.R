# Runs the testthat suite and writes "<passed> <failed> <skipped>", counted
# in test blocks, to the file named by QUILLON_COUNTS: a block that skips
# without a failure is skipped, not passed. The package comes from the
# library named by QUILLON_LIB or, when QUILLON_SOURCE names a source tree,
# from that tree through pkgload, as devtools::test() loads it. Either way
# the tests stop if quillon's DLL comes from anywhere else, so that a failed
# build is never tested through an older one. The argument "gctorture" runs
# every call of a registered routine under gctorture().
out <- Sys.getenv("QUILLON_COUNTS")
lib <- Sys.getenv("QUILLON_LIB")
source_tree <- Sys.getenv("QUILLON_SOURCE")
options(quillon.gctorture = "gctorture" %in% commandArgs(trailingOnly = TRUE))
reporter <- testthat::SummaryReporter$new(show_praise = FALSE)

expect_dll_under <- function(dir) {
  loaded_from <- getLoadedDLLs()[["quillon"]][["path"]]
  if (!startsWith(normalizePath(loaded_from), paste0(normalizePath(dir), "/"))) {
    stop("quillon's library was loaded from ", loaded_from, ", not from ", dir)
  }
}

if (nzchar(source_tree)) {
  results <- testthat::test_local(
    source_tree,
    reporter = reporter,
    stop_on_failure = FALSE
  )
  # pkgload loads a copy of the DLL it built, kept in a temporary folder.
  loaded_tree <- getNamespaceInfo(asNamespace("quillon"), "path")
  if (!pkgload::is_dev_package("quillon") ||
      normalizePath(loaded_tree) != normalizePath(source_tree)) {
    stop("quillon was not loaded by pkgload from ", source_tree)
  }
  cat("quillon loaded by pkgload from", source_tree, "\n")
} else {
  if (!nzchar(lib)) stop("QUILLON_LIB names no library")
  loadNamespace("quillon", lib.loc = lib)
  expect_dll_under(lib)
  cat("quillon", format(packageVersion("quillon", lib.loc = lib)), "from", lib, "\n")
  results <- testthat::test_dir(
    "tests/testthat",
    package = "quillon",
    load_package = "installed",
    reporter = reporter,
    stop_on_failure = FALSE
  )
}
df <- as.data.frame(results)
# A run that finds no test file would otherwise count as a clean one.
if (nrow(df) == 0) stop("no test block ran")
bad <- df$failed > 0 | df$error
skipped <- df$skipped & !bad
writeLines(sprintf("%d %d %d", sum(!bad & !skipped), sum(bad), sum(skipped)), out)
